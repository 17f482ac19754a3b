// verify-pin: the PIN verification as an application calls it.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"

namespace {

const ULONG kUserPin = 1;

std::string app, pin;
bool given = false;

int VerifyPin() {

  DEVHANDLE hDev = nullptr;
  if (!cli::Connect(&hDev)) return 1;
  HAPPLICATION hApp = nullptr;
  ULONG rv = cli::Get<PFN_SKF_OpenApplication>("SKF_OpenApplication")(hDev, &app[0], &hApp);
  if (rv != SAR_OK) {
    cli::Out("SKF_OpenApplication(" + cli::Shown(app) + "): " + cli::Code(rv) + "\n");
    return 1;
  }
  // Without --pin the DLL takes the cached PIN or asks with its dialog.
  ULONG tries = 0;
  rv = cli::Get<PFN_SKF_VerifyPIN>("SKF_VerifyPIN")(hApp, kUserPin, given ? &pin[0] : nullptr, &tries);
  SecureZeroMemory(&pin[0], pin.size());
  if (rv == SAR_OK) {
    cli::Say(msg::kPinAccepted, cli::Shown(app).c_str(), cli::Code(rv).c_str());
    return 0;
  }
  std::string line = cli::Format(msg::kPinRefused, cli::Shown(app).c_str(), cli::Code(rv).c_str());
  if (tries <= 15) line += cli::Format(msg::kPinTriesLeft, tries);
  cli::Out(line + "\n");
  return 1;
}

cli::Command verify_pin_cmd(
    "verify-pin", msg::kHelpVerifyPin,
    [](CLI::App& c) {
      c.add_option("APP", app, msg::T(msg::kHelpAppName))->required();
      c.add_option_function<std::string>(
           "--pin", [](const std::string& p) { pin = p, given = true; }, msg::T(msg::kHelpPin))
          ->option_text("PIN");
    },
    VerifyPin);

}  // namespace
