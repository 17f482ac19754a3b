// verify-pin: the PIN verification as an application calls it. A given PIN
// is verified with SKF_VerifyPIN4KV, which never opens a window (a refusal
// comes back at once); --dialog takes SKF_VerifyPIN instead, with its retry
// boxes. Without a PIN, SKF_VerifyPIN takes the cached PIN or asks with its
// dialog.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"

namespace {

const ULONG kUserPin = 1;

std::string app, pin;
bool given = false;     // --pin
bool fromStdin = false;  // --pin-stdin
bool dialog = false;     // --dialog

int VerifyPin() {
  if (given) cli::SayErr(msg::kPinOnCommandLine);
  if (fromStdin) {
    if (!cli::ReadHiddenLine(&pin)) {
      cli::Wipe(&pin);
      cli::SayErr(msg::kPinNoInput);
      return 2;
    }
    given = true;
  }
  DEVHANDLE hDev = nullptr;
  if (!cli::Connect(&hDev)) return 1;
  HAPPLICATION hApp = nullptr;
  ULONG rv = cli::Get<PFN_SKF_OpenApplication>("SKF_OpenApplication")(hDev, &app[0], &hApp);
  if (rv != SAR_OK) {
    cli::Out("SKF_OpenApplication(" + cli::Shown(app) + "): " + cli::Code(rv) + "\n");
    return 1;
  }
  const char* fn = given && !dialog ? "SKF_VerifyPIN4KV" : "SKF_VerifyPIN";
  ULONG tries = 0;
  rv = cli::Get<PFN_SKF_VerifyPIN>(fn)(hApp, kUserPin, given ? &pin[0] : nullptr, &tries);
  cli::Wipe(&pin);
  if (rv == SAR_OK) {
    cli::Say(msg::kPinAccepted, fn, cli::Shown(app).c_str(), cli::Code(rv).c_str());
    return 0;
  }
  std::string line = cli::Format(msg::kPinRefused, fn, cli::Shown(app).c_str(), cli::Code(rv).c_str());
  if (tries <= 15) line += cli::Format(msg::kPinTriesLeft, tries);
  cli::Out(line + "\n");
  return 1;
}

cli::Command verify_pin_cmd(
    "verify-pin", msg::kHelpVerifyPin,
    [](CLI::App& c) {
      c.add_option("APP", app, msg::T(msg::kHelpAppName))->required();
      CLI::Option* stdinPin = c.add_flag("--pin-stdin", fromStdin, msg::T(msg::kHelpPinStdin));
      c.add_option_function<std::string>(
           "--pin", [](const std::string& p) { pin = p, given = true; }, msg::T(msg::kHelpPin))
          ->option_text("PIN")
          ->excludes(stdinPin);
      c.add_flag("--dialog", dialog, msg::T(msg::kHelpDialog));
    },
    VerifyPin);

}  // namespace
