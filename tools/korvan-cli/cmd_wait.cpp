// wait: reports every token insertion and removal until Ctrl+C, which
// cancels the wait in progress.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "cli.h"

namespace {

PFN_SKF_CancelWaitForDevEvent g_cancel = nullptr;
std::atomic<bool> g_stop(false);
std::mutex g_lock;
std::condition_variable g_changed;
bool g_waiting = false;  // a wait is in progress

// Runs on a thread of its own. A cancel only ends a wait that is already
// polling, so it is repeated until the wait in progress has returned.
void OnInterrupted() {
  g_stop = true;
  for (int i = 0; i < 50; ++i) {
    g_cancel();
    std::unique_lock<std::mutex> hold(g_lock);
    if (g_changed.wait_for(hold, std::chrono::milliseconds(200), [] { return !g_waiting; })) break;
  }
}

void SetWaiting(bool waiting) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_waiting = waiting;
  g_changed.notify_all();
}

long limit = 0;

int Wait() {
  PFN_SKF_WaitForDevEvent wait = cli::Get<PFN_SKF_WaitForDevEvent>("SKF_WaitForDevEvent");
  g_cancel = cli::Get<PFN_SKF_CancelWaitForDevEvent>("SKF_CancelWaitForDevEvent");
  cli::OnInterrupt(OnInterrupted);
  cli::Say(msg::kWaiting);
  std::fflush(stdout);

  long events = 0;
  int status = 0;
  while (!g_stop) {
    char name[260] = {0};
    ULONG len = sizeof name, event = 0;
    SetWaiting(true);
    ULONG rv = g_stop ? SAR_NOT_EVENTERR : wait(name, &len, &event);
    SetWaiting(false);
    if (rv == SAR_NOT_EVENTERR) break;
    if (rv != SAR_OK) {
      cli::Out("SKF_WaitForDevEvent: " + cli::Code(rv) + "\n");
      status = 1;
      break;
    }
    cli::Say(event == 1 ? msg::kInserted : event == 2 ? msg::kRemoved : msg::kOtherEvent, cli::Shown(name).c_str());
    std::fflush(stdout);
    if (limit && ++events >= limit) break;
  }
  if (g_stop) cli::Say(msg::kWaitCancelled);
  return status;
}

cli::Command wait_cmd(
    "wait", msg::kHelpWait,
    [](CLI::App& c) {
      c.add_option("COUNT", limit, msg::T(msg::kHelpCount))
          ->check(CLI::Validator([](std::string& n) { return std::string(std::atol(n.c_str()) > 0 ? "" : msg::T(msg::kCountTooSmall)); },
                                 "COUNT"));
    },
    Wait);

}  // namespace
