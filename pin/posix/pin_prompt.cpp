// The PIN dialog and the messages after a refused PIN on Linux, through
// the platform's prompt (pinentry), with the Windows dialog's texts.
#include <string.h>

#include <cstdio>
#include <string>

#include "pin/pin_prompt.h"
#include "pin/pin_texts.h"
#include "platform/platform.h"

PinDialogEnd ShowPinDialog(char* pin, std::string* why) {
  platform::PinPromptTexts texts;
  texts.title = KORVAN_PIN_TITLE_UTF8;
  texts.description = KORVAN_PIN_DESCRIPTION_UTF8;
  texts.prompt = KORVAN_PIN_PROMPT_UTF8;
  texts.ok = KORVAN_PIN_OK_UTF8;
  texts.cancel = KORVAN_PIN_CANCEL_UTF8;
  texts.warning = KORVAN_PIN_WARN_UTF8;
  char typed[platform::kPinMax + 1] = {0};
  const platform::PromptResult r = platform::PromptPin(texts, typed, why);
  PinDialogEnd end = PinDialogEnd::kNotShown;
  switch (r) {
    case platform::PromptResult::kEntered:
      std::snprintf(pin, 64, "%s", typed);
      end = PinDialogEnd::kEntered;
      break;
    case platform::PromptResult::kEmpty: end = PinDialogEnd::kEmpty; break;
    case platform::PromptResult::kCancelled: end = PinDialogEnd::kCancelled; break;
    case platform::PromptResult::kNotShown: end = PinDialogEnd::kNotShown; break;
  }
  WipePin(typed, sizeof typed);
  return end;
}

RetryAnswer ShowRefusal(ULONG tries, std::string* why) {
  if (tries == 0) {
    if (platform::ShowMessage(KORVAN_PIN_TITLE_UTF8, KORVAN_PIN_LOCKED_UTF8)) return RetryAnswer::kStop;
    *why = "no pinentry could show the message";
    return RetryAnswer::kNotShown;
  }
  char text[256];
  std::snprintf(text, sizeof text, KORVAN_PIN_RETRY_FORMAT_UTF8, static_cast<int>(tries));
  switch (platform::Confirm(KORVAN_PIN_TITLE_UTF8, text, KORVAN_PIN_OK_UTF8, KORVAN_PIN_CANCEL_UTF8)) {
    case platform::ConfirmResult::kConfirmed: return RetryAnswer::kAgain;
    case platform::ConfirmResult::kDeclined: return RetryAnswer::kStop;
    case platform::ConfirmResult::kNotShown: break;
  }
  *why = "no pinentry could show the message";
  return RetryAnswer::kNotShown;
}

void WipePin(void* data, size_t n) { explicit_bzero(data, n); }
