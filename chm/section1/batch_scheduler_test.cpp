// The scheduler's readers when the reader's own decoder cannot be made: a
// reader that waits for the batch that another reader took is woken when
// that reader gives the batch back, and fails in turn rather than waiting
// for ever (with no decoder thread nobody else would take the batch).
#include "chm/section1/batch_scheduler.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>

#include "tests/hang_guard.h"
#include "tests/temp_dir.h"

namespace chm {
namespace {

constexpr uint64_t kInterval = 2 * kLzxFrameSize;

// Four reset intervals, each a start point.
LzxLayout FourIntervals() {
  LzxLayout l;
  l.reset_interval = kInterval;
  l.length = 4 * kInterval;
  l.window = 64u << 10;
  l.has_span_info = true;
  for (uint64_t k = 0; k < 4; ++k) {
    l.reset_entries += kInterval / kLzxFrameSize;
    l.reset_offsets.push_back(0);
    l.starts.push_back(true);
    l.last_start.push_back(k);
  }
  return l;
}

// A reader's decoder that cannot be made. The first reader to ask for it
// holds on, having taken its batch, until a second reader waits for that
// batch; then both are refused.
class UnmadeDecoder : public ReaderDecoder {
 public:
  UnmadeDecoder(std::shared_ptr<const container::ByteSource> source, const LzxLayout& layout,
                LzxCounters* counters)
      : ReaderDecoder(std::move(source), layout, counters), counters_(counters) {}

  bool Run(const std::function<void(ChunkDecoder*)>&) override {
    if (calls_++ == 0) {
      first_asked.count_down();
      while (counters_->reader_waits.load() == 0) std::this_thread::yield();
    }
    return false;
  }

  std::latch first_asked{1};

 private:
  LzxCounters* counters_;
  std::atomic<int> calls_{0};
};

TEST(BatchScheduler, AReaderWaitingForABatchGivenBackFailsInTurn) {
  const pid_t pid = testing_support::ForkWithOutputTo("/dev/null", "/dev/null");
  if (pid == 0) {
    // In the child: a reader that is never woken hangs it, and the guard
    // below ends it.
    auto source = std::make_shared<container::MemorySource>(std::string(4096, '\0'));
    const LzxLayout layout = FourIntervals();
    const LzxPlan plan = PlanSection(layout, {{0, layout.length}});
    LzxCounters counters;
    ChmOptions options;
    options.decoders = 1;
    options.counters = &counters;
    DecodedStore store(plan.claimed, options.memory_budget, options.make_memory, {}, &counters);
    UnmadeDecoder reader(source, layout, &counters);
    BatchScheduler scheduler(source, layout, plan, &store, options, &reader);
    std::string errors[2];
    bool found[2] = {true, true};
    auto look = [&](int i) {
      ChunkSpan span;
      found[i] = scheduler.Look(0, 100, 200, &span, &errors[i]);
    };
    std::thread first(look, 0);
    reader.first_asked.wait();
    std::thread second(look, 1);
    first.join();
    second.join();
    const char* kRefused = "section 1: out of memory for a decoder";
    _exit(!found[0] && !found[1] && errors[0] == kRefused && errors[1] == kRefused &&
                  counters.reader_waits.load() == 1
              ? 0
              : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  bool hung = false;
  {
    const testing_support::HangGuard guard(pid);
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    hung = guard.fired();
  }
  EXPECT_FALSE(hung) << "the second reader was never woken";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status)) << "a reader found bytes, or failed otherwise";
}

}  // namespace
}  // namespace chm
