// The texts of the PIN dialog and of the message boxes after a failed
// verification, in UTF-8, for the prompts that take UTF-8 (pinentry on
// Linux). They read as the Windows dialog's resource and the code page 936
// texts of verify_pin.cpp read.
#pragma once

#define KORVAN_PIN_TITLE_UTF8 "USBKey密码验证"
#define KORVAN_PIN_DESCRIPTION_UTF8 "您好，现在需要验证您的USBKey密码"
#define KORVAN_PIN_PROMPT_UTF8 "USBKey密码："
#define KORVAN_PIN_OK_UTF8 "确定"
#define KORVAN_PIN_CANCEL_UTF8 "取消"
// The retry message: %d is the number of tries left.
#define KORVAN_PIN_RETRY_FORMAT_UTF8 "对不起，您输入的USBKey密码不正确，还有 %d 次重试机会，请重新输入！"
#define KORVAN_PIN_LOCKED_UTF8 "对不起，您的USBKey已被锁，请带好您的USBKey办理证书恢复手续！"
// A typed text that is no PIN (more than 16 characters, or other than
// letters and digits).
#define KORVAN_PIN_WARN_UTF8 "只能使用8～16位的数字、字母或其组合作为USBKey密码，请重新输入！"
#define KORVAN_PIN_WARN_CAPTION_UTF8 "提示"
