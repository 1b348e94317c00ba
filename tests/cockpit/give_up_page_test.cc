// The page shown when the wait for the agent gives up: the causes it names for each diagnosis, the
// words users read on it, and that no name or message from outside the program (a path, the
// settings file's fault, the daemon's last words, the set-up's output) can become markup.

#include "cockpit/give_up_page.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace brisel::cockpit {
namespace {

namespace fs = std::filesystem;
using brisel::testing::TempDir;

// A diagnosis with the given findings; the settings file and home have fixed names.
AgentDiagnosis diagnosis(const std::function<void(AgentDiagnosis&)>& found = {}) {
  // Builds a case's diagnosis in two steps: the fixed settings path first, then the case's own
  // changes. The order lets a case replace config_file, as the page cases with outside strings do.
  AgentDiagnosis made;
  made.config_file = "/home/u/.brisel/config.json";
  // An empty std::function tests false and calling it would throw, so the check is what lets
  // diagnosis() with no argument stand for "nothing found".
  if (found) found(made);
  return made;
}

// ---- The causes ---------------------------------------------------------------------------------

struct CauseCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  AgentDiagnosis diagnosis;
  // The exact sentences in the order they must come. An empty list means that no cause can be
  // named.
  std::vector<std::string> causes;
};

// Captures nothing, so it serves both as a case's whole setter and as a step inside another one.
// The text has no final full stop because the expected message goes on with ". Brisel used port
// 8754".
constexpr auto kConfigBroken = [](AgentDiagnosis& d) {
  d.config_problem = "it is not valid JSON: parse error at line 2, column 1: unexpected end";
};

// The sentences spell out port 8754, so they hold only while the test passes that same number to
// likely_causes.
const CauseCase kCauseCases[] = {
    {"nothing_known", diagnosis(), {}},
    {"port_taken",
     diagnosis([](AgentDiagnosis& d) { d.port_accepts = true; }),
     {"Another program answers on port 8754: it is not the agent."}},
    {"agent_answers_without_an_address",
     diagnosis([](AgentDiagnosis& d) { d.port_accepts = d.health_answered = true; }),
     {"The agent answers on port 8754 but gave no cockpit address."}},
    {"another_homes_agent",
     diagnosis(
         [](AgentDiagnosis& d) { d.port_accepts = d.health_answered = d.token_refused = true; }),
     {"Another agent answers on port 8754 and refuses this home's token: it may be another "
      "user's or another home's agent."}},
    {"config_broken",
     diagnosis(kConfigBroken),
     {"The agent's settings file, /home/u/.brisel/config.json, cannot be used: it is not valid "
      "JSON: parse error at line 2, column 1: unexpected end. Brisel used port 8754, the default, "
      "because the file cannot be read. Fix the file, or move it away: \u201cOpen cockpit\u201d "
      "then makes a new one."}},
    {"home_unwritable",
     diagnosis([](AgentDiagnosis& d) { d.unwritable_home = "/home/u/.brisel"; }),
     {"The agent's home folder, /home/u/.brisel, cannot be written."}},
    {"daemon_exited",
     diagnosis([](AgentDiagnosis& d) { d.owned_daemon_status = W_EXITCODE(1, 0); }),
     {"The agent that Brisel started exited with status 1."}},
    {"daemon_exited_saying_why",
     diagnosis([](AgentDiagnosis& d) {
       // W_EXITCODE packs the two numbers into a wait status as waitpid reports it: (1, 0) gives 1
       // << 8 = 256, an exit with status 1, while (0, SIGKILL) gives 9, an end by signal 9 with no
       // exit status.
       d.owned_daemon_status = W_EXITCODE(1, 0);
       d.log_said = "port 8754 is in use";
     }),
     {"The agent that Brisel started exited with status 1. Its last words: port 8754 is in use"}},
    {"daemon_killed",
     diagnosis([](AgentDiagnosis& d) { d.owned_daemon_status = W_EXITCODE(0, SIGKILL); }),
     {"The agent that Brisel started was ended by signal 9 (Killed)."}},
    {"exit_and_port_taken",
     diagnosis([](AgentDiagnosis& d) {
       // The port finding is set first here, yet the exit is expected first: the order of the
       // causes belongs to likely_causes and does not follow the order of these assignments.
       d.port_accepts = true;
       d.owned_daemon_status = W_EXITCODE(1, 0);
     }),
     {"The agent that Brisel started exited with status 1.",
      "Another program answers on port 8754: it is not the agent."}},
    // One cause, one message: with a settings file the shell cannot read, the daemon's own words
    // about it are not quoted beside the shell's.
    {"config_broken_and_the_daemon_said_so",
     diagnosis([](AgentDiagnosis& d) {
       kConfigBroken(d);
       d.owned_daemon_status = W_EXITCODE(1, 0);
       // The words differ from the expected text on purpose. In daemon_exited_saying_why such
       // words are quoted after the status; here the first cause must end at "status 1.", so any
       // quote would fail the comparison.
       d.log_said = "nimbrad start: cannot read config.json";
     }),
     {"The agent that Brisel started exited with status 1.",
      "The agent's settings file, /home/u/.brisel/config.json, cannot be used: it is not valid "
      "JSON: parse error at line 2, column 1: unexpected end. Brisel used port 8754, the default, "
      "because the file cannot be read. Fix the file, or move it away: \u201cOpen cockpit\u201d "
      "then makes a new one."}},
    {"log_of_this_run_not_written",
     diagnosis([](AgentDiagnosis& d) {
       d.owned_daemon_status = W_EXITCODE(1, 0);
       // Holds the path of the log, not a flag. The sentence about it is expected within the
       // exit's cause and not as a second entry in the list.
       d.log_unwritten = "/home/u/.brisel/logs/desktop-daemon.log";
     }),
     {"The agent that Brisel started exited with status 1. Its log, "
      "/home/u/.brisel/logs/desktop-daemon.log, could not be written."}},
    {"setup_failed",
     diagnosis([](AgentDiagnosis& d) { d.setup_failed = "exited with status 1. It said: EPERM"; }),
     {"Brisel could not set up the agent in its home folder, /home/u/.brisel: the first-run "
      "set-up exited with status 1. It said: EPERM"}},
    {"another_user_on_the_port",
     diagnosis([](AgentDiagnosis& d) {
       d.port_accepts = true;
       // port_accepts is set too, but one cause is expected: the message with the uid takes the
       // place of "Another program answers on port 8754".
       d.other_user = 65534;
     }),
     {"Port 8754 is held by a program of another user (uid 65534). Brisel sent it nothing. To "
      "reach your agent, free the port (that user or an administrator can end the program), or "
      "choose another port in /home/u/.brisel/config.json (its \"port\")."}},
    {"ours_runs_but_another_of_ours_holds_the_port",
     diagnosis([](AgentDiagnosis& d) { d.port_accepts = d.own_daemon_not_on_port = true; }),
     {"The agent that Brisel started runs, but another program of yours holds port 8754."}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CauseCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const CauseCase& c, std::ostream* os) {
  *os << c.name;
}

class LikelyCausesTest : public ::testing::TestWithParam<CauseCase> {};

// Comparing whole vectors checks wording, number and order at once, so a cause too many fails as
// surely as a missing one.
TEST_P(LikelyCausesTest, NamesWhatTheShellCanTell) {
  EXPECT_EQ(likely_causes(GetParam().diagnosis, 8754), GetParam().causes);
}

// The lambda replaces GoogleTest's running index with the case's name, giving for example
// Diagnoses/LikelyCausesTest.NamesWhatTheShellCanTell/port_taken, which can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Diagnoses, LikelyCausesTest, ::testing::ValuesIn(kCauseCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- The page as users read it ------------------------------------------------------------------

// The page's HTML from its data: address, in which only "#" and "%" are escaped.
std::string page_html(const std::string& address) {
  constexpr std::string_view kScheme = "data:text/html,";
  // rfind with position 0 matches only at the very start. The check is an EXPECT because
  // GoogleTest's ASSERT macros return without a value, which a function returning a string cannot
  // do.
  EXPECT_EQ(address.rfind(kScheme, 0), 0U) << address;
  EXPECT_EQ(address.find('#'), std::string::npos) << "a raw # ends the page at a fragment";
  std::string html;
  for (std::size_t i = kScheme.size(); i < address.size(); ++i) {
    const std::string_view rest = std::string_view(address).substr(i);
    // Decodes in a single pass, so text that itself looks like an escape survives: an original
    // "%23" travels as "%2523", where "%25" is read as "%" and the "23" after it is copied as it
    // stands. Adding 2 to i, with the loop's own step, passes the three characters.
    if (rest.starts_with("%23") || rest.starts_with("%25")) {
      html.push_back(rest[2] == '3' ? '#' : '%');
      i += 2;
    } else {
      // Also fails on well-formed escapes such as "%3C", which keeps the set of escaped characters
      // to the two the page is meant to use.
      EXPECT_NE(address[i], '%') << "an unescaped % at " << i;
      html.push_back(address[i]);
    }
  }
  return html;
}

// The text of each heading, paragraph and list item, in order, with character references read.
// Fails the test on any element the page does not write itself (a tag from outside text would be
// one) and on any "&" that starts no reference of the escaper: such text was not escaped.
std::vector<std::string> page_blocks(const std::string& html) {
  // Closing tags are listed under their own names with the slash, and the comparison is
  // case-sensitive. A tag newly written by the page must be added here or the page tests fail.
  static const std::set<std::string> kPageTags = {
      "!DOCTYPE", "html", "/html", "head", "/head", "meta", "title", "/title", "body", "/body",
      "h2",       "/h2",  "p",     "/p",   "ul",    "/ul",  "li",    "/li",    "code", "/code"};
  // "code" is left out so that a path set in it stays part of the sentence around it. "title" is
  // in, so the page's title comes out as a block of its own.
  static const std::set<std::string> kBlocks = {"title", "h2", "p", "li"};
  const std::vector<std::pair<std::string_view, char>> kReferences = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::vector<std::string> blocks;
  std::string text;
  bool in_block = false;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      const std::size_t end = html.find('>', i);
      if (end == std::string::npos) {
        ADD_FAILURE() << "an unclosed tag at " << i;
        break;
      }
      // The name runs from after "<" to the first space or ">": "<p>" gives "p", "</p>" gives
      // "/p", and a tag with attributes gives only its name. One of the two characters is sure to
      // be found, since the closing ">" was found above.
      const std::string tag = html.substr(i + 1, html.find_first_of(" >", i + 1) - i - 1);
      EXPECT_TRUE(kPageTags.contains(tag)) << "<" << tag << "> is not the page's own";
      if (kBlocks.contains(tag)) {
        in_block = true;
        // Drops what came before, including characters that references outside a block may have
        // added. Blocks are therefore taken not to nest: an inner one would wipe the outer one's
        // text.
        text.clear();
      } else if (tag.starts_with('/') && kBlocks.contains(tag.substr(1))) {
        blocks.push_back(text);
        in_block = false;
      }
      i = end;
    } else if (html[i] == '&') {
      const std::string_view rest = std::string_view(html).substr(i);
      bool known = false;
      for (const auto& [reference, c] : kReferences) {
        if (!rest.starts_with(reference)) continue;
        text.push_back(c);
        // Moves to the reference's semicolon, and the loop steps past it. Decoded text is not read
        // again, so "&amp;lt;" yields "&lt;" and not "<".
        i += reference.size() - 1;
        known = true;
        break;
      }
      EXPECT_TRUE(known) << "an unescaped & at " << rest.substr(0, 12);
    } else if (in_block) {
      text.push_back(html[i]);
    }
  }
  return blocks;
}

// Outside strings full of what HTML and an address read as syntax.
constexpr const char* kHostileHome = "/home/<b>a&b</b>/'x'\"#%23";
// Ends in a bare "%", which page_html reports if it reaches the address unescaped; the "#", the
// quotes, the "&" and the tags each test another part of the escaping.
constexpr const char* kHostileWords = "<script>alert(1)</script> & \"quoted\" 'too' #top 100%";

struct PageCase {
  const char* name;
  AgentDiagnosis diagnosis;
  // When true, the test writes the log file before it asks for the page; the path cannot be known
  // in this table, so "LOG" at the end of an entry stands for it.
  bool log_exists;
  // Between the opening sentences and the way back: the causes or "cannot tell", then the log.
  std::vector<std::string> middle;
};

// The expected texts are written plain, hostile characters included, because page_html and
// page_blocks undo both layers of escaping before the comparison.
const PageCase kPageCases[] = {
    {"nothing_known", diagnosis(), false, {"Brisel cannot tell why."}},
    {"nothing_known_with_a_log",
     diagnosis(),
     true,
     {"Brisel cannot tell why.", "The agent's log: LOG"}},
    {"settings_file_and_its_fault_from_outside",
     diagnosis([](AgentDiagnosis& d) {
       d.config_file = std::string(kHostileHome) + "/config.json";
       d.config_problem = kHostileWords;
     }),
     false,
     {"Likely cause:",
      std::string("The agent's settings file, ") + kHostileHome +
          "/config.json, cannot be used: " + kHostileWords +
          ". Brisel used port 8754, the default, because the file cannot be read. Fix the file, "
          "or move it away: \u201cOpen cockpit\u201d then makes a new one."}},
    {"the_daemons_last_words_and_its_unwritten_log",
     diagnosis([](AgentDiagnosis& d) {
       d.owned_daemon_status = W_EXITCODE(2, 0);
       d.log_said = kHostileWords;
       // This path comes from the diagnosis and is separate from the log handed to give_up_page,
       // so the page can say that one could not be written and still name the other.
       d.log_unwritten = std::string(kHostileHome) + "/logs/desktop-daemon.log";
     }),
     true,
     {"Likely cause:",
      std::string("The agent that Brisel started exited with status 2. Its last words: ") +
          kHostileWords + " Its log, " + kHostileHome +
          "/logs/desktop-daemon.log, could not be written.",
      "The agent's log: LOG"}},
    {"the_set_up_and_the_home_from_outside",
     diagnosis([](AgentDiagnosis& d) {
       // The home folder in the set-up's message is the folder of this file, since setup_failed
       // carries only the words. unwritable_home below feeds the second cause alone.
       d.config_file = std::string(kHostileHome) + "/config.json";
       d.setup_failed = std::string("exited with status 1. It said: ") + kHostileWords;
       d.unwritable_home = kHostileHome;
     }),
     false,
     {"Likely cause:",
      std::string("Brisel could not set up the agent in its home folder, ") + kHostileHome +
          ": the first-run set-up exited with status 1. It said: " + kHostileWords,
      std::string("The agent's home folder, ") + kHostileHome + ", cannot be written."}},
    {"another_user_and_the_settings_file_from_outside",
     diagnosis([](AgentDiagnosis& d) {
       d.config_file = std::string(kHostileHome) + "/config.json";
       d.port_accepts = true;
       d.other_user = 65534;
     }),
     false,
     {"Likely cause:",
      std::string("Port 8754 is held by a program of another user (uid 65534). Brisel sent it "
                  "nothing. To reach your agent, free the port (that user or an administrator "
                  "can end the program), or choose another port in ") +
          kHostileHome + "/config.json (its \"port\")."}},
    {"two_causes_in_order",
     diagnosis([](AgentDiagnosis& d) {
       d.port_accepts = true;
       d.owned_daemon_status = W_EXITCODE(0, SIGKILL);
     }),
     false,
     {"Likely cause:", "The agent that Brisel started was ended by signal 9 (Killed).",
      "Another program answers on port 8754: it is not the agent."}},
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

class GiveUpPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(GiveUpPageTest, SaysWhatHappenedWhyAndTheWayBackWithNothingFromOutsideAsMarkup) {
  const PageCase& c = GetParam();
  TempDir dir;
  // The log lies in a folder whose name is hostile too; it is named only when it exists.
  const fs::path log = dir.path() / "a<b>#%&'\"" / "desktop-daemon.log";
  if (c.log_exists) {
    // An ofstream does not create folders, so the parent must exist first. The unnamed stream on
    // the next line closes at the end of its statement, so the file is complete before the page is
    // built.
    fs::create_directories(log.parent_path());
    std::ofstream(log) << "started\n";
  }
  const std::string html = page_html(give_up_page(8754, log, c.diagnosis));
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // Looks for the policy in the decoded HTML with its quotes as they are: it is the page's own
  // markup and must not go through the escaping of outside text.
  EXPECT_NE(html.find("default-src 'none'; style-src 'unsafe-inline'"), std::string::npos)
      << "the page may load and run nothing";

  // The same words are expected twice because page_blocks returns the title as well as the
  // heading.
  std::vector<std::string> expected = {
      "The agent did not answer", "The agent did not answer",
      "Brisel waited for the agent on 127.0.0.1, port 8754, and gave up."};
  // Taken by value because the placeholder is replaced in the copy; the table itself is const.
  // Only the last three characters are exchanged, so no other entry may end in "LOG".
  for (std::string block : c.middle) {
    if (block.ends_with("LOG")) block.replace(block.size() - 3, 3, log.string());
    expected.push_back(block);
  }
  expected.push_back("To try again, choose \u201cOpen cockpit\u201d in the tray menu.");
  // Compares the full list of blocks, so a log line shown without a log, or a block moved out of
  // place, fails too.
  EXPECT_EQ(page_blocks(html), expected) << html;
}

INSTANTIATE_TEST_SUITE_P(Diagnoses, GiveUpPageTest, ::testing::ValuesIn(kPageCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(GiveUpPage, IsAPageWithoutScriptWhoseTextCannotBecomeMarkup) {
  TempDir dir;
  const fs::path log = dir.path() / "a<b>#%" / "desktop-daemon.log";
  fs::create_directories(log.parent_path());
  std::ofstream(log) << "started\n";
  const std::string page = give_up_page(8754, log, AgentDiagnosis{});
  EXPECT_EQ(page.rfind("data:text/html,", 0), 0U);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  // Unlike the cases above, this checks the address as sent, with both layers visible: "<b>" is
  // escaped for HTML as "&lt;b&gt;", and "#%" for the address as "%23%25".
  EXPECT_NE(page.find("a&lt;b&gt;%23%25/desktop-daemon.log"), std::string::npos) << page;
  EXPECT_EQ(page.find('#'), std::string::npos);
  EXPECT_NE(page.find("Brisel cannot tell why."), std::string::npos);
}

TEST(GiveUpPage, NamesTheLogOnlyWhenItExists) {
  TempDir dir;
  const std::string page = give_up_page(8754, dir.path() / "logs" / "none.log", AgentDiagnosis{});
  EXPECT_EQ(page.find("none.log"), std::string::npos) << page;
  // Catches the label as well: a page that left out the path but still wrote "The agent's log:"
  // would pass the check before this one.
  EXPECT_EQ(page.find("log:"), std::string::npos) << page;
}

}  // namespace
}  // namespace brisel::cockpit
