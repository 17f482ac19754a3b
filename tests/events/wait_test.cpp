// The device event wait: what it reports for each kind of change, how a
// cancel ends it, the messages of the waiting thread, and forwarding on
// other threads while it polls.
#include <algorithm>
#include <vector>

#include "wait_fixture.h"

namespace {

using harness::LogMessages;
using Lines = std::vector<std::string>;

bool Logged(const std::string& line) {
  Lines lines = LogMessages();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(WaitTest, NullArgumentsAreAnsweredBeforeAnyPoll) {
  char name[SKF_PATH_MAX];
  ULONG len, event;
  const struct {
    const char* what;
    LPSTR szDevName;
    ULONG* pulDevNameLen;
    ULONG* pulEvent;
    Lines log;
  } cases[] = {
      {"no name buffer", nullptr, &len, &event, {"SKF_WaitForDevEvent begin", "SKF_WaitForDevEvent error01"}},
      {"nothing at all", nullptr, nullptr, nullptr, {"SKF_WaitForDevEvent begin", "SKF_WaitForDevEvent error01"}},
      {"no length", name, nullptr, &event, {"SKF_WaitForDevEvent begin"}},
      {"no event code", name, &len, nullptr, {"SKF_WaitForDevEvent begin"}},
  };
  a.SetDeviceNames({"TOKEN-A"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness::DeleteLog();
    EXPECT_EQ(SAR_INVALIDPARAMERR, SKF_WaitForDevEvent(c.szDevName, c.pulDevNameLen, c.pulEvent));
    EXPECT_EQ(c.log, LogMessages());
  }
  EXPECT_TRUE(a.CallsOf("SKF_EnumDev").empty()) << "nothing was polled";
}

TEST_F(WaitTest, WhatAChangeBetweenPollsReports) {
  struct Devices {
    std::vector<std::string> names;
    ULONG result;
  };
  const Devices none{{}, SAR_OK};
  const struct {
    const char* what;
    Devices startA, startB;
    int changed;  // 0: vendor_a, 1: vendor_b
    Devices then;
    ULONG event;  // 0: no event, the wait goes on
    const char* name;
  } cases[] = {
      {"a token inserted", none, none, 0, {{"TOKEN-NEW"}, SAR_OK}, DEV_EVENT_INSERTED, "TOKEN-NEW"},
      {"a token inserted at a later vendor", none, none, 1, {{"TOKEN-B"}, SAR_OK}, DEV_EVENT_INSERTED, "TOKEN-B"},
      {"the token pulled", {{"TOKEN-OLD"}, SAR_OK}, none, 0, none, DEV_EVENT_REMOVED, "TOKEN-OLD"},
      {"the vendor fails to enumerate", {{"TOKEN-OLD"}, SAR_OK}, none, 0, {{"TOKEN-OLD"}, 0x0A000005},
       DEV_EVENT_REMOVED, "TOKEN-OLD"},
      {"a token replaced by another", {{"TOKEN-1"}, SAR_OK}, none, 0, {{"TOKEN-2"}, SAR_OK}, 0, nullptr},
      {"one of two tokens pulled", {{"T-1", "T-2"}, SAR_OK}, none, 0, {{"T-2"}, SAR_OK}, 0, nullptr},
      {"the first vendor's token pulled while a later one has one", {{"TOKEN-A"}, SAR_OK}, {{"TOKEN-B"}, SAR_OK},
       0, none, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness::DeleteLog();
    a.SetDeviceNames(c.startA.names, c.startA.result);
    b.SetDeviceNames(c.startB.names, c.startB.result);
    AsyncWait w;
    ASSERT_TRUE(WaitForPolls(a, 2)) << "the first snapshot and a poll";
    (c.changed == 0 ? a : b).SetDeviceNames(c.then.names, c.then.result);
    if (c.event == 0) {
      ASSERT_TRUE(WaitForPolls(a, 3));
      EXPECT_FALSE(w.Done(0)) << "no event: the wait goes on";
      SKF_CancelWaitForDevEvent();
      ASSERT_TRUE(w.Done(5000));
      EXPECT_EQ(SAR_NOT_EVENTERR, w.rv);
      continue;
    }
    ASSERT_TRUE(w.Done(5000));
    EXPECT_EQ(SAR_OK, w.rv);
    EXPECT_EQ(c.event, w.event);
    EXPECT_EQ(std::string(c.name) + '\0', std::string(w.name, std::strlen(c.name) + 1));
    EXPECT_EQ(std::strlen(c.name), w.len);
    EXPECT_FALSE(Logged("SKF_WaitForDevEvent end, ok")) << "an event writes no end line";
  }
}

TEST_F(WaitTest, ACancelEndsEveryWaitThatPolls) {
  AsyncWait w1, w2;
  ASSERT_TRUE(WaitForPolls(a, 4));
  DWORD t0 = GetTickCount();
  EXPECT_EQ(SAR_OK, SKF_CancelWaitForDevEvent());
  ASSERT_TRUE(w1.Done(5000));
  ASSERT_TRUE(w2.Done(5000));
  EXPECT_LT(GetTickCount() - t0, 5000u);
  EXPECT_EQ(SAR_NOT_EVENTERR, w1.rv);
  EXPECT_EQ(SAR_NOT_EVENTERR, w2.rv);

  Lines lines = LogMessages();
  auto cancel = std::find(lines.begin(), lines.end(), "SKF_CancelWaitForDevEvent begin");
  ASSERT_NE(lines.end(), cancel);
  // The waits' own polls may log between the cancel's two lines.
  EXPECT_NE(lines.end(), std::find(cancel, lines.end(), "SKF_CancelWaitForDevEvent end, ok"));
  EXPECT_EQ(2, std::count(cancel, lines.end(), std::string("SKF_WaitForDevEvent end, ok")));
}

// A cancel cuts the pause short: with a poll period of a minute, waits
// that a cancel reaches return within seconds, and later waits still pause
// for their whole period between polls.
TEST_F(WaitTest, ACancelEndsThePauseAndLeavesLaterPausesWhole) {
  SetWaitPollInterval(60000);
  {
    // Counted from before the waits start: with a minute between polls,
    // their first snapshots may be over before the waits are set up.
    const int start = a.CallCount();
    AsyncWait w1, w2;
    ASSERT_TRUE(WaitForCallCount(a, start + 2, 5000)) << "both waits took their first snapshot";
    // A cancel that comes before a wait has noted it does not end that
    // wait, so it is sent again until both have ended.
    const DWORD t0 = GetTickCount();
    while (!(w1.Done(0) && w2.Done(0)) && GetTickCount() - t0 < 20000) {
      SKF_CancelWaitForDevEvent();
      w1.Done(100);
    }
    EXPECT_TRUE(w1.Done(0) && w2.Done(0)) << "the cancel ended neither pause";
    EXPECT_EQ(SAR_NOT_EVENTERR, w1.rv);
    EXPECT_EQ(SAR_NOT_EVENTERR, w2.rv);
  }

  SetWaitPollInterval(300);
  AsyncWait later;
  ASSERT_TRUE(WaitForPolls(a, 1, 0));
  const int before = a.CallCount();
  Sleep(1500);
  EXPECT_LE(a.CallCount() - before, 30) << "at most a few polls in five periods: no spinning after the cancels";
  EXPECT_FALSE(later.Done(0));
}

TEST_F(WaitTest, ACancelBeforeTheWaitHasNoEffectOnIt) {
  EXPECT_EQ(SAR_OK, SKF_CancelWaitForDevEvent());
  AsyncWait w;
  ASSERT_TRUE(WaitForPolls(a, 3));
  EXPECT_FALSE(w.Done(0));
  a.SetDeviceNames({"TOKEN-NEW"});
  ASSERT_TRUE(w.Done(5000));
  EXPECT_EQ(SAR_OK, w.rv);
  EXPECT_EQ(ULONG{DEV_EVENT_INSERTED}, w.event);
  EXPECT_STREQ("TOKEN-NEW", w.name);
}

// A cancel while the wait takes its first snapshot comes before the wait
// has noted the cancels: the wait goes on and reports the next change.
TEST_F(WaitTest, ACancelDuringTheFirstSnapshotHasNoEffectOnIt) {
  HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  a.HoldEnumDev(entered, release);
  AsyncWait w;
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, 10000)) << "the first snapshot never asked the vendor";
  EXPECT_EQ(SAR_OK, SKF_CancelWaitForDevEvent());
  SetEvent(release);
  ASSERT_TRUE(WaitForPolls(a, 3));
  EXPECT_FALSE(w.Done(0)) << "the cancel during the first snapshot ended the wait";
  a.SetDeviceNames({"TOKEN-NEW"});
  ASSERT_TRUE(w.Done(5000));
  EXPECT_EQ(SAR_OK, w.rv);
  EXPECT_EQ(ULONG{DEV_EVENT_INSERTED}, w.event);
  EXPECT_STREQ("TOKEN-NEW", w.name);
  CloseHandle(entered);
  CloseHandle(release);
}

// A cancel and a change that come in the same pause: the cancel wins, since
// the wait asks for a cancel before it polls again.
TEST_F(WaitTest, ACancelThatComesWithAChangeEndsTheWait) {
  SetWaitPollInterval(60000);
  const int start = a.CallCount();
  AsyncWait w;
  ASSERT_TRUE(WaitForCallCount(a, start + 1, 10000)) << "the first snapshot";
  a.SetDeviceNames({"TOKEN-NEW"});
  // A cancel before the wait noted the cancels has no effect: sent again
  // until the wait ends, all within its first pause of a minute.
  const ULONGLONG t0 = GetTickCount64();
  while (!w.Done(0) && GetTickCount64() - t0 < 30000) {
    SKF_CancelWaitForDevEvent();
    w.Done(100);
  }
  ASSERT_TRUE(w.Done(0)) << "the cancel ended no pause";
  EXPECT_EQ(SAR_NOT_EVENTERR, w.rv) << "the change was reported although a cancel came first";
}

// The length word states the name buffer's capacity: a name that does not
// fit is not written (the marker bytes past the stated room stay), the needed size comes back, and the same thread's next
// wait with room reports the change at once.
struct TwoWaits {
  explicit TwoWaits(ULONG c) : capacity(c) {}
  ULONG capacity;
  char name[64] = {};
  ULONG rv1 = 0, len1 = 0, rv2 = 0, len2 = 0, event2 = 0;
  char name2[SKF_PATH_MAX] = {};
  static DWORD WINAPI Run(void* p) {
    TwoWaits* t = static_cast<TwoWaits*>(p);
    ULONG event = 0;
    t->len1 = t->capacity;
    t->rv1 = SKF_WaitForDevEvent(t->name, &t->len1, &event);
    if (t->rv1 != SAR_BUFFER_TOO_SMALL) return 0;
    t->len2 = sizeof t->name2;
    t->rv2 = SKF_WaitForDevEvent(t->name2, &t->len2, &t->event2);
    return 0;
  }
};

TEST_F(WaitTest, ANameLongerThanTheStatedBufferIsKeptForTheNextWait) {
  const std::string longName(40, 'L');
  const struct {
    const char* what;
    ULONG capacity;
    ULONG rv;  // of the first wait
  } cases[] = {
      {"16 bytes for 40 characters", 16, SAR_BUFFER_TOO_SMALL},
      {"one byte short of the terminator", 40, SAR_BUFFER_TOO_SMALL},
      {"room for the name and its terminator", 41, SAR_OK},
      // The length is an input: 0 states no room at all, not "any size".
      {"a length of 0", 0, SAR_BUFFER_TOO_SMALL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness::DeleteLog();
    a.SetDeviceNames({});
    TwoWaits t(c.capacity);
    std::memset(t.name, 0x7e, sizeof t.name);
    const int start = a.CallCount();
    HANDLE thread = CreateThread(nullptr, 0, TwoWaits::Run, &t, 0, nullptr);
    ASSERT_TRUE(WaitForCallCount(a, start + 2, 10000)) << "the first snapshot and a poll";
    a.SetDeviceNames({longName});
    const bool ended = WaitForSingleObject(thread, 20000) == WAIT_OBJECT_0;
    // A second wait that found nothing to report is ended, not left polling.
    while (WaitForSingleObject(thread, 100) != WAIT_OBJECT_0) SKF_CancelWaitForDevEvent();
    CloseHandle(thread);
    ASSERT_TRUE(ended) << "the waits did not end";
    EXPECT_EQ(c.rv, t.rv1);
    if (c.rv == SAR_OK) {
      EXPECT_EQ(longName, t.name);
      EXPECT_EQ(40u, t.len1);
      continue;
    }
    EXPECT_EQ(41u, t.len1) << "the needed size";
    for (size_t i = 0; i < sizeof t.name; ++i) ASSERT_EQ('\x7e', t.name[i]) << "byte " << i << " written";
    EXPECT_TRUE(Logged("SKF_WaitForDevEvent buffer too small  ulSize = " + std::to_string(c.capacity) +
                       "  needed = 41"));
    EXPECT_EQ(SAR_OK, t.rv2) << "the next wait lost the change";
    EXPECT_EQ(ULONG{DEV_EVENT_INSERTED}, t.event2);
    EXPECT_EQ(longName, t.name2);
    EXPECT_EQ(40u, t.len2);
  }
}

TEST_F(WaitTest, EachWaitReportsAgainstItsOwnStart) {
  a.SetDeviceNames({"TOKEN-X"});
  AsyncWait first;
  ASSERT_TRUE(WaitForPolls(a, 2));
  a.SetDeviceNames({"TOKEN-Y"});
  AsyncWait second;
  ASSERT_TRUE(WaitForPolls(a, 4));
  EXPECT_FALSE(first.Done(0)) << "a replaced token is no event";
  a.SetDeviceNames({});
  ASSERT_TRUE(first.Done(5000));
  ASSERT_TRUE(second.Done(5000));
  EXPECT_EQ(SAR_OK, first.rv);
  EXPECT_EQ(ULONG{DEV_EVENT_REMOVED}, first.event);
  EXPECT_STREQ("TOKEN-X", first.name);
  EXPECT_EQ(SAR_OK, second.rv);
  EXPECT_EQ(ULONG{DEV_EVENT_REMOVED}, second.event);
  EXPECT_STREQ("TOKEN-Y", second.name);
}

// The window of the waiting thread: it notes what reaches it and how many
// enumerations the vendor had answered by then, and WM_APP cancels the wait
// from inside it, as an application's window procedure may.
std::vector<UINT> g_received;
std::vector<int> g_pollsAtMessage;
harness::Vendor* g_polled = nullptr;
LRESULT CALLBACK WaitWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APP || msg == WM_APP + 1) {
    g_received.push_back(msg);
    g_pollsAtMessage.push_back(g_polled->CallCount());
    if (msg == WM_APP) SKF_CancelWaitForDevEvent();
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

TEST_F(WaitTest, MessagesOfTheWaitingThreadAreDispatchedWhileItWaits) {
  g_received.clear();
  g_pollsAtMessage.clear();
  g_polled = &a;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WaitWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KorvanWaitTest";
  ASSERT_NE(0, RegisterClassA(&wc));
  HWND hwnd = nullptr;
  bool quitLeft = true;
  AsyncWait w(
      SKF_WaitForDevEvent, SKF_CancelWaitForDevEvent,
      [&] { hwnd = CreateWindowA("KorvanWaitTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr); },
      [&] {
        MSG m;
        quitLeft = PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
        DestroyWindow(hwnd);
      });
  ASSERT_NE(nullptr, hwnd);
  ASSERT_TRUE(PostThreadMessageA(w.threadId, WM_QUIT, 0, 0));
  ASSERT_TRUE(WaitForPolls(a, 3));
  EXPECT_FALSE(w.Done(0)) << "a quit message does not end the wait";
  // Three messages queued at once are taken one per poll.
  ASSERT_TRUE(PostMessageA(hwnd, WM_APP + 1, 0, 0));
  ASSERT_TRUE(PostMessageA(hwnd, WM_APP + 1, 0, 0));
  ASSERT_TRUE(PostMessageA(hwnd, WM_APP, 0, 0));
  ASSERT_TRUE(w.Done(10000)) << "the window's cancel ends the wait";
  EXPECT_EQ(SAR_NOT_EVENTERR, w.rv);
  EXPECT_EQ((std::vector<UINT>{WM_APP + 1, WM_APP + 1, WM_APP}), g_received);
  ASSERT_EQ(3u, g_pollsAtMessage.size());
  EXPECT_LT(g_pollsAtMessage[0], g_pollsAtMessage[1]) << "two messages in one poll";
  EXPECT_LT(g_pollsAtMessage[1], g_pollsAtMessage[2]) << "two messages in one poll";
  EXPECT_FALSE(quitLeft) << "the quit message was taken off the queue";
  UnregisterClassA("KorvanWaitTest", wc.hInstance);
}

TEST_F(WaitTest, ForwardingOnAnotherThreadReachesTheConnectedVendor) {
  b.SetDeviceNames({"TOKEN-B"});
  b.SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 0xD00D);
  b.SetResult("SKF_DisConnectDev", TV_ANY_CALL, 0x0A00000B);
  b.SetOutDword("SKF_GetDevState", TV_ANY_CALL, 2, 1);
  char names[1024];
  ULONG size = sizeof names;
  ASSERT_EQ(SAR_OK, SKF_EnumDev(TRUE, names, &size));
  DEVHANDLE hDev = nullptr;
  ASSERT_EQ(SAR_OK, SKF_ConnectDev(names, &hDev));
  ASSERT_EQ(reinterpret_cast<DEVHANDLE>(0xD00D), hDev);
  const std::vector<const SKFAPI*> tableBefore = RecordsNow();

  AsyncWait w;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(WaitForPolls(b, 1));
    ULONG state = 0;
    EXPECT_EQ(SAR_OK, SKF_GetDevState(names, &state));
    EXPECT_EQ(1u, state);
    EXPECT_EQ(0x0A00000Bu, SKF_DisConnectDev(hDev));
    EXPECT_EQ(Record(0), CurrentRecord());
    EXPECT_EQ(tableBefore, RecordsNow());
  }
  // A token that appears at an earlier vendor replaces the one present.
  a.SetDeviceNames({"TOKEN-A"});
  ASSERT_TRUE(WaitForPolls(a, 2));
  EXPECT_FALSE(w.Done(0));
  SKF_CancelWaitForDevEvent();
  ASSERT_TRUE(w.Done(5000));

  EXPECT_EQ(0x0A00000Bu, SKF_DisConnectDev(hDev)) << "still connected after the wait";
  auto calls = b.CallsOf("SKF_DisConnectDev");
  ASSERT_EQ(5u, calls.size());
  for (const auto& c : calls) EXPECT_EQ(0xD00Du, c.words[0]);
  EXPECT_EQ(tableBefore, RecordsNow());
}

TEST(BuiltDllWait, InsertionThroughTheLoadedLibrary) {
  harness::DeleteLog();
  harness::Vendor a("vendor_a.dll");
  harness::SetModuleList("vendor_a.dll");
  HMODULE dll = LoadLibraryA("SKF_USBKeyAPI_Korvan.dll");
  ASSERT_NE(nullptr, dll);
  auto wait = reinterpret_cast<PFN_SKF_WaitForDevEvent>(GetProcAddress(dll, "SKF_WaitForDevEvent"));
  auto cancel = reinterpret_cast<PFN_SKF_CancelWaitForDevEvent>(GetProcAddress(dll, "SKF_CancelWaitForDevEvent"));
  ASSERT_NE(nullptr, wait);
  ASSERT_NE(nullptr, cancel);
  {
    AsyncWait w(wait, cancel);
    ASSERT_TRUE(WaitForPolls(a, 2));
    a.SetDeviceNames({"TOKEN-DLL"});
    ASSERT_TRUE(w.Done(5000));
    EXPECT_EQ(SAR_OK, w.rv);
    EXPECT_EQ(ULONG{DEV_EVENT_INSERTED}, w.event);
    EXPECT_STREQ("TOKEN-DLL", w.name);
    EXPECT_EQ(9u, w.len);
  }
  Lines lines = LogMessages();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("SKF_WaitForDevEvent begin", lines[0]);
  EXPECT_EQ("SKF_EnumDev_Ex begin, bPresent=1", lines[1]);
  EXPECT_EQ("SKF_EnumDev_Ex ok", lines.back());
  harness::ClearModuleList();
  FreeLibrary(dll);
  ExpectReleased(a, "vendor_a.dll");
}

}  // namespace
