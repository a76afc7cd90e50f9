// What someone else who may add entries to a folder puts at the name a writer
// gives its temporary file before the writer gets there: a link to a file
// outside the folder, a link to a name outside where nothing is yet, a file of
// their own. A writer passes them all over: nothing is written through a
// link, and nothing of theirs is truncated, replaced or removed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace planted {

namespace fs = std::filesystem;

enum class Kind { linkToFile, linkToNothing, othersFile };

struct Case {
    const char* name;
    Kind kind;
};

inline const Case cases[] = {
    {"a link to a file outside the folder", Kind::linkToFile},
    {"a link to a name outside the folder where nothing is yet", Kind::linkToNothing},
    {"a file of someone else's", Kind::othersFile},
};

inline std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The names in the folder, hidden ones included, sorted.
inline std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One entry planted at `at` (links lead to `outside`, a path in another
// folder), taken away again with what it leads to when the entry goes.
class Entry {
public:
    Entry(Kind kind, fs::path at, fs::path outside) : kind_(kind), at_(std::move(at)), outside_(std::move(outside))
    {
        std::error_code ec;
        fs::remove(at_, ec);
        fs::remove(outside_, ec);
        if (kind_ == Kind::othersFile) {
            write(at_, kOthers);
            return;
        }
        if (kind_ == Kind::linkToFile)
            write(outside_, kOutside);
        fs::create_symlink(outside_, at_, ec);
        EXPECT_FALSE(ec) << ec.message();
    }

    ~Entry()
    {
        std::error_code ec;
        fs::remove(at_, ec);
        fs::remove(outside_, ec);
    }

    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // Success when the entry is still as planted and the file outside byte for
    // byte as it was (or still not there).
    testing::AssertionResult untouched() const
    {
        std::error_code ec;
        const fs::file_status at = fs::symlink_status(at_, ec);
        const bool outsideThere = fs::exists(fs::symlink_status(outside_, ec));
        switch (kind_) {
        case Kind::othersFile:
            if (!fs::is_regular_file(at) || contents(at_) != kOthers)
                return testing::AssertionFailure() << "their file at " << at_ << " was changed";
            return testing::AssertionSuccess();
        case Kind::linkToFile:
            if (!outsideThere || contents(outside_) != kOutside)
                return testing::AssertionFailure() << "the file outside holds \"" << contents(outside_) << "\"";
            break;
        case Kind::linkToNothing:
            if (outsideThere)
                return testing::AssertionFailure() << "a file outside was made, holding \"" << contents(outside_)
                                                   << "\"";
            break;
        }
        if (!fs::is_symlink(at) || fs::read_symlink(at_, ec) != outside_)
            return testing::AssertionFailure() << "the link at " << at_ << " was changed";
        return testing::AssertionSuccess();
    }

private:
    static constexpr const char* kOthers = "someone else's own bytes\n";
    static constexpr const char* kOutside = "the outside file's own bytes\n";
    Kind kind_;
    fs::path at_, outside_;
};

}  // namespace planted
