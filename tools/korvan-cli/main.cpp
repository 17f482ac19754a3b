#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "support/names.h"
#include "support/result_codes.h"

namespace cli {
namespace {

struct Entry {
  const char* name;
  msg::Id description;
  std::function<void(CLI::App&)> setup;
  std::function<int()> run;
};

std::vector<Entry>& Registry() {
  static std::vector<Entry> commands;
  return commands;
}

// The commands in the order a newcomer reads them: why the token is (not)
// found, which tokens there are, what the log says; then the rest as the
// files register them.
void SortForHelp(std::vector<Entry>* commands) {
  static const char* const kFirst[] = {"doctor", "list", "log", "info"};
  const auto rank = [](const Entry& e) {
    for (size_t i = 0; i < sizeof kFirst / sizeof kFirst[0]; ++i)
      if (std::strcmp(kFirst[i], e.name) == 0) return i;
    return sizeof kFirst / sizeof kFirst[0];
  };
  std::stable_sort(commands->begin(), commands->end(),
                   [&](const Entry& a, const Entry& b) { return rank(a) < rank(b); });
}

}  // namespace

Command::Command(const char* name, msg::Id description, std::function<void(CLI::App&)> setup,
                 std::function<int()> run) {
  Registry().push_back({name, description, std::move(setup), std::move(run)});
}

std::string Code(ULONG rv) { return msg::Language() == msg::Lang::kZh ? ExplainResultZh(rv) : ExplainResult(rv); }

bool Connect(DEVHANDLE* hDev, std::string* name) {
  char list[1024] = {0};
  ULONG size = sizeof list;
  ULONG rv = Get<PFN_SKF_EnumDev>("SKF_EnumDev")(TRUE, list, &size);
  if (rv != SAR_OK) {
    Say(msg::kNoToken, Code(rv).c_str());
    return false;
  }
  rv = Get<PFN_SKF_ConnectDev>("SKF_ConnectDev")(list, hDev);
  if (rv != SAR_OK) {
    Out("SKF_ConnectDev(" + Shown(list) + "): " + Code(rv) + "\n");
    return false;
  }
  if (name) *name = list;
  return true;
}

}  // namespace cli

namespace {

// The language before any parse, since the commands' texts depend on it:
// --lang anywhere before "--", else the environment variable, else Chinese
// for a Chinese user interface (Simplified Chinese for any of them), else
// English. False, with the message said, for a value that is no language.
bool ChooseLanguage(int argc, char** argv) {
  msg::Lang lang = msg::Lang::kEn;
  std::string given;  // the last --lang value
  bool hasOption = false;
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--lang") == 0) {
      if (i + 1 >= argc) break;  // CLI11 names the missing value
      given = argv[++i], hasOption = true;
    } else if (std::strncmp(argv[i], "--lang=", 7) == 0) {
      given = argv[i] + 7, hasOption = true;
    } else {
      continue;
    }
    if (!msg::ParseLanguage(given, &lang)) {
      cli::SayErr(msg::kBadLanguage, given.c_str());
      return false;
    }
  }
  if (!hasOption) {
    const std::string value = cli::LanguageVariable();
    if (!value.empty()) {
      if (!msg::ParseLanguage(value, &lang)) {
        cli::SayErr(msg::kBadLanguageEnv, KORVAN_CLI_LANG_ENV, value.c_str());
        return false;
      }
    } else {
      lang = cli::ChineseUserInterface() ? msg::Lang::kZh : msg::Lang::kEn;
    }
  }
  msg::SetLanguage(lang);
  return true;
}

}  // namespace

// Exit status 2 for every wrong argument, 0 for --help.
int main(int argc, char** argv) {
  cli::PrepareProcess();
  if (!ChooseLanguage(argc, argv)) return 2;
  cli::PrepareOutput();
  CLI::App app(msg::T(cli::SystemText(msg::kHelpApp)), "korvan-cli");
  app.require_subcommand(1, 1);
  // Handled before the parse, which wants a command; listed for --help.
  app.add_flag("--version")->description(msg::T(cli::SystemText(msg::kHelpVersion)));
  // Read by ChooseLanguage; here for --help and to be taken after a command too.
  std::string lang;
  app.add_option("--lang", lang, msg::Format(msg::kHelpLang, KORVAN_CLI_LANG_ENV))
      ->option_text("en|zh");
  cli::AddSystemOptions(app);
  app.fallthrough();
  // The first argument after the language and system options.
  int first = 1;
  for (int n; first < argc; first += n) {
    n = std::strcmp(argv[first], "--lang") == 0         ? 2
        : std::strncmp(argv[first], "--lang=", 7) == 0 ? 1
                                                        : cli::SystemOptionAt(argc, argv, first);
    if (n == 0) break;
  }
  if (first + 1 == argc && std::strcmp(argv[first], "--version") == 0) return cli::PrintVersion();
  int status = 0;
  cli::SortForHelp(&cli::Registry());
  for (cli::Entry& e : cli::Registry()) {
    CLI::App* sub = app.add_subcommand(e.name, msg::T(cli::SystemText(e.description)));
    e.setup(*sub);
    sub->callback([&e, &status] { status = e.run(); });
  }
  bool known = first >= argc || argv[first][0] == '-';
  for (const cli::Entry& e : cli::Registry()) known = known || std::strcmp(e.name, argv[first]) == 0;
  if (!known) {
    cli::SayErr(msg::kUnknownCommand, argv[first]);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  return status;
}
