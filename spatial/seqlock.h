/* Seqlock: one small value handed from any number of writer threads to one
 * reader that must never block (the audio thread).
 *
 * The value is kept in atomic words, so a read that overlaps a write is a
 * retry, never a data race. Writers take turns on the odd sequence number (a
 * writer spins only while another writer is mid-copy, a few stores). The
 * reader tries a bounded number of times and otherwise keeps what it had. */
#ifndef ZOR_SEQLOCK_H
#define ZOR_SEQLOCK_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

namespace zor {

template <typename T>
class Seqlock {
    static_assert(std::is_trivially_copyable<T>::value, "Seqlock holds plain values only");
    static constexpr size_t kWords = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);

public:
    Seqlock() { clear(T{}); }

    /* Sets the value and the sequence to a fresh start (no reader running). */
    void clear(const T &value)
    {
        store_words(value);
        seq_.store(0, std::memory_order_release);
    }

    /* Publishes value. Any thread but the reader's. */
    void write(const T &value)
    {
        uint32_t s = seq_.load(std::memory_order_relaxed);
        for (;;) {
            if ((s & 1u) == 0 &&
                seq_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
                break;
            std::this_thread::yield();
            s = seq_.load(std::memory_order_relaxed);
        }
        store_words(value, std::memory_order_release);
        seq_.store(s + 2, std::memory_order_release);
    }

    /* Sequence number of the last completed write (even; 0 before any). */
    uint32_t sequence() const { return seq_.load(std::memory_order_acquire) & ~1u; }

    /* Copies the latest complete value into out and returns true, or returns
     * false (out untouched) when writers kept overlapping. Never blocks. When
     * seq is given it receives the sequence of the value read. */
    bool try_read(T &out, uint32_t *seq = nullptr) const
    {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const uint32_t s1 = seq_.load(std::memory_order_acquire);
            if (s1 & 1u)
                continue;
            uint64_t words[kWords];
            for (size_t i = 0; i < kWords; ++i)
                words[i] = words_[i].load(std::memory_order_acquire);
            if (seq_.load(std::memory_order_relaxed) != s1)
                continue;
            std::memcpy(&out, words, sizeof(T));
            if (seq)
                *seq = s1;
            return true;
        }
        return false;
    }

private:
    // A reader that sees any word of a new value also sees the odd sequence
    // stored before it (release here, acquire in try_read), so it retries.
    void store_words(const T &value, std::memory_order order = std::memory_order_relaxed)
    {
        uint64_t words[kWords] = {};
        std::memcpy(words, &value, sizeof(T));
        for (size_t i = 0; i < kWords; ++i)
            words_[i].store(words[i], order);
    }

    std::atomic<uint32_t> seq_{0};
    std::atomic<uint64_t> words_[kWords];
};

} // namespace zor

#endif
