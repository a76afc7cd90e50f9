// The play-and-record layer over the real PortAudio, against a JACK server
// with the dummy backend that this test starts and stops itself.
#include "playrec.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 1024;

pid_t g_jackd = -1;

// The JACK device in the lists, or -1.
int find_jack_device(const playrec_device_list &list) {
  for (int i = 0; i < list.count; ++i)
    if (list.entries[i].host_api_type == paJACK) return list.entries[i].index;
  return -1;
}

// The JACK device once PortAudio's JACK host has connected to the server, or
// -1. A client that cannot connect at once (the server still starting, or
// slow under load) is retried by reading the devices anew.
int wait_for_jack_device(playrec_device_list *in = nullptr, playrec_device_list *out = nullptr) {
  playrec_device_list inputs, outputs;
  for (int tries = 0; tries < 100; ++tries) {
    if (playrec_list_devices(&inputs, &outputs) == 0 && find_jack_device(inputs) >= 0) {
      if (in) *in = inputs;
      if (out) *out = outputs;
      return find_jack_device(inputs);
    }
    playrec_sleep(100);
    if (playrec_restart() != 0) return -1;
  }
  return -1;
}

class JackServer : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string name = "zor-playrec-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    const std::string log = std::string(ZOR_TEST_OUTPUT_DIR) + "/jackd-" + name + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const char *argv[] = {"jackd", "-n", name.c_str(), "--no-realtime", "-d", "dummy", "-r", "48000",
                          "-p", "1024", "-C", "2", "-P", "2", nullptr};
    const int err = posix_spawnp(&g_jackd, "jackd", &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(err, 0) << "cannot start jackd";

    // Wait until PortAudio's JACK host sees the server.
    playrec_context ctx;
    ASSERT_EQ(playrec_init(&ctx), 0);
    const bool found = wait_for_jack_device() >= 0;
    playrec_terminate(&ctx);
    ASSERT_TRUE(found) << "PortAudio does not see the JACK server; see " << log;
  }

  void TearDown() override {
    if (g_jackd > 0) {
      kill(g_jackd, SIGTERM);
      int status = 0;
      waitpid(g_jackd, &status, 0);
      g_jackd = -1;
    }
  }
};

const ::testing::Environment *const g_server = ::testing::AddGlobalTestEnvironment(new JackServer);

std::vector<float> noise(int frames) {
  std::vector<float> v(frames);
  uint32_t s = 12345;
  for (float &x : v) {
    s = s * 1664525u + 1013904223u;
    x = float(int32_t(s >> 8) - (1 << 23)) / float(1 << 24);
  }
  return v;
}

// Delay (frames) at which the recording repeats the playback exactly from the
// moment the ports were connected on, or -1. At least the second half of the
// playback must have come back.
int loopback_delay(const std::vector<float> &played, const float *rec, int frames) {
  int heard = 0;
  while (heard < frames && rec[heard] == 0.0f) ++heard;
  for (int d = 0; d < 8 * kPeriod; ++d) {
    const int from = std::max(0, heard - d);
    if (from > frames / 2) continue;
    bool same = true;
    for (int k = from; k + d < frames && same; ++k) same = rec[k + d] == played[size_t(k)];
    if (same) return d;
  }
  return -1;
}

// Connects the open stream's output port to its input port. PortAudio numbers
// the ports of each stream anew (in_0, in_1, ...), so they are looked up.
bool connect_own_ports() {
  std::string in, out;
  if (FILE *ports = popen("jack_lsp", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, ports)) {
      std::string port(line);
      port.erase(port.find_last_not_of("\r\n") + 1);
      if (port.rfind("PortAudio:in_", 0) == 0) in = port;
      if (port.rfind("PortAudio:out_", 0) == 0) out = port;
    }
    pclose(ports);
  }
  if (in.empty() || out.empty()) return false;
  return std::system(("jack_connect " + out + " " + in).c_str()) == 0;
}

// Plays noise from the stream's output port into its own input port and
// returns the delay at which it came back.
int run_loopback(playrec_context *ctx, const std::vector<float> &played) {
  const int frames = int(played.size());
  // The pre-roll leaves time to connect the ports before anything plays.
  EXPECT_EQ(playrec_start_stream(ctx, kPeriod, kRate), 0);
  EXPECT_TRUE(connect_own_ports());
  int waited = 0;
  while (!playrec_wait(ctx, 10) && waited < 5000) waited += 10;
  EXPECT_EQ(ctx->done.load(), 1) << "the stream never finished";
  EXPECT_EQ(playrec_stop(ctx), 0);
  EXPECT_EQ(ctx->input_dropouts.load(), 0u);
  return loopback_delay(played, ctx->rec_buffer, frames);
}

TEST(PlayrecJack, ListsTheJackDeviceInBothLists) {
  playrec_context ctx;
  ASSERT_EQ(playrec_init(&ctx), 0);
  playrec_device_list in, out;
  const int dev = wait_for_jack_device(&in, &out);
  ASSERT_GE(dev, 0);
  EXPECT_EQ(find_jack_device(out), dev);
  for (const playrec_device_list *list : {&in, &out}) {
    for (int i = list->count; i < PLAYREC_MAX_DEVICES; ++i) EXPECT_EQ(list->entries[i].index, -1);
    for (int i = 0; i < list->count; ++i) {
      if (list->entries[i].index != dev) continue;
      EXPECT_STREQ(list->entries[i].info->name, "system");
      EXPECT_EQ(list->entries[i].info->maxInputChannels, 2);
      EXPECT_EQ(list->entries[i].info->maxOutputChannels, 2);
    }
  }
  EXPECT_EQ(playrec_terminate(&ctx), 0);
}

TEST(PlayrecJack, DuplexLoopbackSurvivesStopStartAndRestart) {
  playrec_context ctx;
  ASSERT_EQ(playrec_init(&ctx), 0);
  const int dev = wait_for_jack_device();
  ASSERT_GE(dev, 0);
  playrec_set_devices(&ctx, dev, dev);

  const std::vector<float> played = noise(kRate / 2);
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, played.data(), int(played.size()), 1, kRate, 0.0f), 0);
  ASSERT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, 0, kRate), 0);

  const int first = run_loopback(&ctx, played);
  EXPECT_GE(first, 0) << "the recording does not hold the playback";
  EXPECT_EQ(first % kPeriod, 0) << "a JACK loop delays by whole periods";

  // The same set-up starts again from the beginning.
  std::fill(ctx.rec_buffer, ctx.rec_buffer + played.size(), 0.0f);
  EXPECT_EQ(run_loopback(&ctx, played), first);

  // PortAudio reads the devices anew and the layer runs on.
  ASSERT_EQ(playrec_restart(), 0);
  EXPECT_EQ(playrec_initialized.load(), 1);
  const int again = wait_for_jack_device();
  ASSERT_GE(again, 0);
  playrec_set_devices(&ctx, again, again);
  std::fill(ctx.rec_buffer, ctx.rec_buffer + played.size(), 0.0f);
  EXPECT_EQ(run_loopback(&ctx, played), first);

  EXPECT_EQ(playrec_terminate(&ctx), 0);
  EXPECT_EQ(playrec_initialized.load(), 0);
}

}  // namespace
