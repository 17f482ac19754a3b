// korvan-cli in English and in Simplified Chinese: --lang chooses, else
// KORVAN_CLI_LANG, else the user interface's language (Chinese in the
// tests' prefix, English under an English locale); the Chinese texts reach
// a pipe as UTF-8.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "harness.h"
#include "support/names.h"

namespace {

harness::Run Cli(const std::string& args) { return harness::RunProgram("korvan-cli.exe", args); }

void WriteText(const char* path, const std::string& text) {
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

const char kLog[] = "C:\\lang.log";
const char kFixture[] =
    "SKF_Transmit begin, hDev=1001\r\nTimes: [10:15:04-000]\r\n\r\n"
    "SKF_GenRandom begin, hDev=1001, ulRandomLen=10\r\nTimes: [10:15:05-000]\r\n\r\n"
    "SKF_GenRandom end ok dwRet = 0\r\nTimes: [10:15:05-001]\r\n\r\n"
    "SKF_Dig";

// A valid UTF-8 text with Chinese characters in it.
bool IsChineseUtf8(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), &w[0], n);
  for (wchar_t c : w)
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
  return false;
}

std::string Env(const char* name) {
  char value[256];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// The user interface's language, which this program shares with its
// children: Chinese in the tests' prefix, English in the run of these tests
// under an English locale.
bool ChineseUi() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE; }

// The environment a child gets: the variable's value, or none (nullptr).
void SetEnv(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }

class Language : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnv("TV_DEMO", "1");
    WriteText(kLog, kFixture);
    saved_ = Env(KORVAN_CLI_LANG_ENV);
  }
  void TearDown() override {
    SetEnv("TV_DEMO", nullptr);
    Restore();
    harness::ClearModuleList();
    DeleteFileA(kLog);
  }
  void Restore() { SetEnv(KORVAN_CLI_LANG_ENV, saved_.empty() ? nullptr : saved_.c_str()); }
  std::string saved_;  // the variable as the test runner sets it
};

// Each command's words in both languages; the names it shows (libraries,
// devices, functions, result codes) are the same in both.
TEST_F(Language, CommandsSpeakTheChosenLanguage) {
  const struct {
    const char* list;  // the module list
    const char* args;  // the command; --lang is put before it, or after it with a '+'
    DWORD exitCode;
    std::vector<std::string> en, zh;
  } cases[] = {
      {"missing_vendor.dll vendor_a.dll", "doctor --load", 0,
       {"Module list\n", "Entry 1: missing_vendor.dll\n  file: not found; searched ",
        "Verdict: SKF_EnumDev would pick vendor_a.dll (entry 2) and return KORVAN-DEMO-0001; passed over: "
        "missing_vendor.dll not found\n",
        "\nRouting\n", "\nPIN cache\n", "\nLog\n"},
       {"模块列表\n", "第 1 项：missing_vendor.dll\n  文件：未找到；已搜索 ",
        "结论：SKF_EnumDev 会选中 vendor_a.dll（第 2 项），返回 KORVAN-DEMO-0001；在它之前跳过了：找不到 missing_vendor.dll\n",
        "\n路由\n", "\nPIN 缓存\n", "\n日志\n", "  必需的入口点：全部存在\n",
        "  SKF_EnumDev：0x00000000 SAR_OK：成功，大小 18，设备：KORVAN-DEMO-0001\n",
        std::string("  架构：") + (sizeof(void*) == 8 ? "64 位库（x64）" : "32 位库（x86）") + "，与本进程相同\n"}},
      {"missing_vendor.dll vendor_a.dll", "+doctor", 0,
       // Wine's user is an elevated administrator: only inspected.
       {"Warning: korvan-cli runs elevated (as an administrator): ", "  load: not tried (inspect-only)\n"},
       {"警告：korvan-cli 正以提升的权限（管理员身份）运行：", "  加载：未尝试（仅检查）\n"}},
      {"missing_vendor.dll", "list", 1,
       {"no token: no listed library reports a device (0x0A000001 SAR_FAIL"},
       {"没有 USBKey：列表中没有任何库报告设备（0x0A000001 SAR_FAIL：失败；来自 SKF_EnumDev 时："}},
      {"vendor_a.dll", "verify-pin DEMO_APP --pin 12345678", 0,
       {"SKF_VerifyPIN4KV(DEMO_APP, user PIN): 0x00000000 SAR_OK: success, accepted\n"},
       {"SKF_VerifyPIN4KV(DEMO_APP，用户 PIN)：0x00000000 SAR_OK：成功，已接受\n"}},
      {"vendor_a.dll", "list", 0, {"KORVAN-DEMO-0001\tvendor_a.dll\n"}, {"KORVAN-DEMO-0001\tvendor_a.dll\n"}},
      {"", "log C:\\lang.log", 0,
       {"10:15:04.000  SKF_Transmit(hDev=1001)  0x0A000003 SAR_NOTSUPPORTYETERR (no end line: answered by the DLL "
        "without reaching a vendor)\n",
        "10:15:05.000  SKF_GenRandom(hDev=1001, ulRandomLen=10)  0x00000000 SAR_OK  1 ms\n",
        "\n10 lines, 2 calls\n", "the last line is cut off and was not read: \"SKF_Dig\"\n"},
       {"10:15:04.000  SKF_Transmit(hDev=1001)  0x0A000003 SAR_NOTSUPPORTYETERR (没有结束行：由 DLL 直接应答，未到达厂商库)\n",
        "10:15:05.000  SKF_GenRandom(hDev=1001, ulRandomLen=10)  0x00000000 SAR_OK  1 毫秒\n",
        "\n共 10 行，2 次调用\n", "最后一行不完整，未读取：\"SKF_Dig\"\n"}},
      {"", "+log C:\\lang.log --summary --function SKF_GenRandom", 0,
       {"function                                   calls  no code     median       max  failures\n",
        "SKF_GenRandom                                  1  0             1 ms      1 ms  none\n",
        ", 1 of them match\n"},
       // Padded by the columns a console gives a Chinese character: two.
       {"函数                                      调用数  无结果码    中位数    最大值  失败\n",
        "SKF_GenRandom                                  1  0           1 毫秒    1 毫秒  无\n",
        "，其中 1 次匹配\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    if (*c.list)
      harness::SetModuleList(c.list);
    else
      harness::ClearModuleList();
    const bool after = c.args[0] == '+';
    const std::string command = after ? c.args + 1 : c.args;
    const auto with = [&](const char* lang) {
      return Cli(after ? command + " --lang " + lang : std::string("--lang ") + lang + " " + command);
    };
    const harness::Run en = with("en"), zh = with("zh");
    // Without --lang: the variable, else the user interface's language;
    // --lang wins over the variable.
    SetEnv(KORVAN_CLI_LANG_ENV, nullptr);
    const harness::Run byDefault = Cli(command);
    SetEnv(KORVAN_CLI_LANG_ENV, "en");
    const harness::Run envEn = Cli(command);
    SetEnv(KORVAN_CLI_LANG_ENV, "zh");
    const harness::Run envZh = Cli(command), envZhLangEn = with("en");
    Restore();
    for (const harness::Run* r : {&en, &zh, &byDefault, &envEn, &envZh, &envZhLangEn}) {
      EXPECT_EQ(c.exitCode, r->exitCode) << r->out << r->err;
      // A PIN on the command line is warned about, in the same language.
      if (command.find("--pin ") == std::string::npos) {
        EXPECT_EQ("", r->err);
      } else {
        EXPECT_NE(std::string::npos, r->err.find("--pin-stdin")) << r->err;
      }
    }
    if (command.find("--pin ") != std::string::npos) {
      EXPECT_TRUE(IsChineseUtf8(zh.err)) << zh.err;
    }
    EXPECT_EQ(ChineseUi() ? zh.out : en.out, byDefault.out);
    EXPECT_EQ(en.out, envEn.out);
    EXPECT_EQ(zh.out, envZh.out);
    EXPECT_EQ(en.out, envZhLangEn.out);
    for (const std::string& s : c.en) EXPECT_NE(std::string::npos, en.out.find(s)) << s << "\n---\n" << en.out;
    for (const std::string& s : c.zh) EXPECT_NE(std::string::npos, zh.out.find(s)) << s << "\n---\n" << zh.out;
    if (c.en != c.zh) {
      EXPECT_TRUE(IsChineseUtf8(zh.out)) << zh.out;
      for (const std::string& s : c.en) EXPECT_EQ(std::string::npos, zh.out.find(s)) << s << "\n---\n" << zh.out;
    }
  }
}

// --json stays English whatever the language: its keys, and its texts.
TEST_F(Language, JsonStaysEnglish) {
  harness::SetModuleList("missing_vendor.dll vendor_a.dll");
  const harness::Run en = Cli("doctor --load --json"), zh = Cli("--lang zh doctor --load --json");
  EXPECT_EQ(0u, zh.exitCode) << zh.err;
  EXPECT_NE(std::string::npos, zh.out.find("\"verdict\": \"SKF_EnumDev would pick vendor_a.dll (entry 2)")) << zh.out;
  // The system's texts too.
  EXPECT_NE(std::string::npos, zh.out.find("\"loadErrorText\": \"Module not found (error 126)\"")) << zh.out;
  EXPECT_EQ(en.out, zh.out);
}

// A language that is not one is named, with exit status 2 and no output.
TEST_F(Language, WrongLanguageExitsWithTwo) {
  const struct {
    const char* args;
    const char* said;
  } cases[] = {
      {"--lang xx doctor", "--lang xx: not a language (en or zh)"},
      {"doctor --lang=fr", "--lang fr: not a language (en or zh)"},
      {"list --lang ZH", "--lang ZH: not a language (en or zh)"},
      {"--lang zh --lang de list", "--lang de: "},
      {"--lang zh bogus", "korvan-cli：未知命令 bogus"},
      {"doctor --lang", "--lang"},
      {"=xx doctor", "korvan-cli: " KORVAN_CLI_LANG_ENV "=xx: not a language (en or zh)"},
      // Values that do not fit a small buffer are read and named whole.
      {"=zh-Hans-CN-x-priv doctor", KORVAN_CLI_LANG_ENV "=zh-Hans-CN-x-priv: not a language"},
      {"=abcdefghijklmnop list", KORVAN_CLI_LANG_ENV "=abcdefghijklmnop: not a language"},
      {"=" "0123456789012345678901234567890123456789012345678901234567890123456789 list",
       KORVAN_CLI_LANG_ENV "=0123456789012345678901234567890123456789012345678901234567890123456789: not"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // "=VALUE ARGS": the variable set to VALUE.
    const bool env = c.args[0] == '=';
    const std::string args = env ? std::string(c.args).substr(std::string(c.args).find(' ') + 1) : c.args;
    if (env) SetEnv(KORVAN_CLI_LANG_ENV, std::string(c.args + 1, std::strcspn(c.args + 1, " ")).c_str());
    const harness::Run r = Cli(args);
    Restore();
    EXPECT_EQ(2u, r.exitCode) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.said)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("--help")) << r.err;
    EXPECT_EQ("", r.out);
  }
  // A good --lang wins over a wrong variable.
  SetEnv(KORVAN_CLI_LANG_ENV, "xx");
  EXPECT_EQ(0u, Cli("--lang en log C:\\lang.log").exitCode);
  Restore();
  // The help names the option and what a pipe gets.
  const harness::Run help = Cli("--help");
  EXPECT_NE(std::string::npos, help.out.find("--lang en|zh")) << help.out;
  EXPECT_NE(std::string::npos, help.out.find("UTF-8")) << help.out;
  // In Chinese, the commands' and options' descriptions.
  const harness::Run zhHelp = Cli("--lang zh doctor --help");
  EXPECT_EQ(0u, zhHelp.exitCode);
  EXPECT_NE(std::string::npos, zhHelp.out.find("--inspect-only")) << zhHelp.out;
  EXPECT_NE(std::string::npos, zhHelp.out.find("以一个 JSON 文档输出同样的信息")) << zhHelp.out;
  EXPECT_NE(std::string::npos, Cli("--lang zh --help").out.find("诊断日志，每次调用一行"));
}

}  // namespace
