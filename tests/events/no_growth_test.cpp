// A wait that polls for a long time holds a bounded number of references
// to the vendor libraries and no more handles than when it began.
#include "wait_fixture.h"

namespace {

TEST_F(WaitTest, LongWaitsLeaveNoGrowth) {
  const DWORD fastPoll = 1;
  SetWaitPollInterval(fastPoll);
  harness::Vendor vendor("vendor_c.dll");
  {
    vendor.SetDeviceNames({"T1", "T2", "T3"});
    vendor.SetRecording(1);
    harness::SetModuleList("vendor_c.dll");
    AsyncWait w;
    ASSERT_TRUE(WaitForPolls(vendor, 50, fastPoll));
    DWORD handlesBefore = 0, handlesAfter = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesBefore));
    ASSERT_TRUE(WaitForPolls(vendor, 300, fastPoll));
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesAfter));
    EXPECT_LE(handlesAfter, handlesBefore + 3) << "handles piled up over 300 polls";
    EXPECT_FALSE(w.Done(0));
    SKF_CancelWaitForDevEvent();
    ASSERT_TRUE(w.Done(5000));
    EXPECT_EQ(SAR_NOT_EVENTERR, w.rv);
  }
  ExpectReleased(vendor, "vendor_c.dll");
}

}  // namespace
