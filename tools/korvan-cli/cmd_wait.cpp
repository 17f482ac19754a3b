// wait: reports every token insertion and removal until Ctrl+C, which
// cancels the wait in progress.
#include <cstdio>
#include <cstdlib>

#include "cli.h"

namespace {

PFN_SKF_CancelWaitForDevEvent g_cancel = nullptr;
volatile LONG g_stop = 0;
HANDLE g_waitEnded = nullptr;  // set whenever no wait is in progress

// Runs on a thread of its own. A cancel only ends a wait that is already
// polling, so it is repeated until the wait in progress has returned.
BOOL WINAPI OnCtrl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  InterlockedExchange(&g_stop, 1);
  for (int i = 0; i < 50; ++i) {
    g_cancel();
    if (WaitForSingleObject(g_waitEnded, 200) == WAIT_OBJECT_0) break;
  }
  return TRUE;
}

long limit = 0;

int Wait() {
  PFN_SKF_WaitForDevEvent wait = cli::Get<PFN_SKF_WaitForDevEvent>("SKF_WaitForDevEvent");
  g_cancel = cli::Get<PFN_SKF_CancelWaitForDevEvent>("SKF_CancelWaitForDevEvent");
  g_waitEnded = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  SetConsoleCtrlHandler(OnCtrl, TRUE);
  cli::Say(msg::kWaiting);
  std::fflush(stdout);

  long events = 0;
  int status = 0;
  while (!g_stop) {
    char name[260] = {0};
    ULONG len = sizeof name, event = 0;
    ResetEvent(g_waitEnded);
    ULONG rv = g_stop ? SAR_NOT_EVENTERR : wait(name, &len, &event);
    SetEvent(g_waitEnded);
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
