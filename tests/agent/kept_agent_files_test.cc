// The agent files kept at start-up: a checked private copy that commands run, whatever happens to
// the installed files afterwards, and the check that tells when they changed.
#include "agent/kept_agent_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent/script_check.h"
#include "scoped_env.h"

namespace brisel::agent {
namespace {

namespace fs = std::filesystem;

// An installed tree of its own: the shipped script and a link to the bundle's runtime.
class KeptAgentFilesTest : public ::testing::Test {
 protected:
  // The variable has to be set before any test calls keep(), so that copies land in a folder this
  // test owns and can list. The link is given a canonical target because a relative one would be
  // resolved against the tree.
  void SetUp() override {
    env_.set("XDG_RUNTIME_DIR", runtime_dir_.path().string());
    fs::create_directories(tree_.path() / "nimbrad");
    fs::copy_file(fs::path(BRISEL_TEST_AGENT_ROOT) / "nimbrad.mjs", installed_.script);
    fs::create_symlink(fs::canonical(BRISEL_TEST_NODE), installed_.runtime);
  }

  // Lists every entry directly under the runtime folder, whatever its name, so an empty result
  // means that nothing at all was left behind.
  std::vector<fs::path> copies() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(runtime_dir_.path()))
      found.push_back(entry.path());
    return found;
  }

  testing::TempDir tree_;
  testing::TempDir runtime_dir_;
  testing::ScopedEnv env_;
  // Built from tree_, so it must stay declared after it: members are initialised in declaration
  // order. The files themselves appear only in SetUp.
  AgentPaths installed_{tree_.path() / "node", tree_.path() / "nimbrad" / "nimbrad.mjs",
                        tree_.path() / "nimbrad"};
};

TEST_F(KeptAgentFilesTest, CommandsRunACheckedPrivateCopyThatOutlivesTheInstalledFiles) {
  KeptAgentFiles files = KeptAgentFiles::keep(installed_);
  ASSERT_TRUE(files.verified());
  ASSERT_TRUE(files.has_private_copy());
  const AgentPaths& run = files.paths();
  // The copy lies two levels down, in a folder of its own inside the runtime folder. Only the
  // script is copied; the root still names the installed tree.
  EXPECT_EQ(run.script.parent_path().parent_path(), runtime_dir_.path());
  EXPECT_NE(run.script, installed_.script);
  EXPECT_TRUE(verify_agent_script(run.script));
  EXPECT_EQ(run.runtime, fs::canonical(BRISEL_TEST_NODE)) << "the link's target, not the link";
  EXPECT_EQ(run.root, installed_.root);
  struct stat folder {};
  ASSERT_EQ(::stat(run.script.parent_path().c_str(), &folder), 0);
  // The mask drops the file type bits, leaving the permissions: the owner alone may enter the
  // folder.
  EXPECT_EQ(folder.st_mode & 0777, 0700U);
  EXPECT_FALSE(files.installed_changed());

  // The package goes: the script and the runtime's link are removed.
  fs::remove(installed_.script);
  // Removes the link and not its target, so the resolved runtime path still exists below.
  fs::remove(installed_.runtime);
  EXPECT_TRUE(files.installed_changed());
  EXPECT_TRUE(verify_agent_script(files.paths().script));
  EXPECT_TRUE(fs::exists(files.paths().runtime));

  files.remove_copy();
  // The folder made for the copy must go too, not just the script in it. Afterwards the paths name
  // the installed script again, even though that file is gone by now.
  EXPECT_TRUE(copies().empty());
  EXPECT_EQ(files.paths().script, installed_.script);
}

TEST_F(KeptAgentFilesTest, AReplacedScriptCountsAsAChange) {
  KeptAgentFiles files = KeptAgentFiles::keep(installed_);
  const std::string replacement = "// another version\n";
  // The name exists again after this, so noticing the change takes more than checking that the
  // file is there.
  fs::remove(installed_.script);
  std::ofstream(installed_.script) << replacement;
  EXPECT_TRUE(files.installed_changed());
  EXPECT_TRUE(verify_agent_script(files.paths().script)) << "the copy is the checked version";
}

TEST_F(KeptAgentFilesTest, AScriptThatFailsItsCheckIsNeitherCopiedNorVerified) {
  // Altered before keep(), so the check fails at the start; the paths then name the installed
  // script and no empty folder stays behind.
  std::ofstream(installed_.script, std::ios::app) << "// altered\n";
  KeptAgentFiles files = KeptAgentFiles::keep(installed_);
  EXPECT_FALSE(files.verified());
  EXPECT_FALSE(files.has_private_copy());
  EXPECT_EQ(files.paths().script, installed_.script);
  EXPECT_TRUE(copies().empty());
}

TEST_F(KeptAgentFilesTest, CopiesLeftByEndedProcessesAreSweptAndOthersKept) {
  // A child that has ended (and been collected) stands for a copy that crashed.
  const pid_t ended = ::fork();
  // _exit skips the exit handlers and the flushing of buffers inherited from the test process.
  if (ended == 0) ::_exit(0);
  int status = 0;
  // Until it is collected, an ended child still holds its process id and would look alive.
  ASSERT_EQ(::waitpid(ended, &status, 0), ended);
  // The owner's process id is part of the folder's name, for example brisel-agent-4321-abc for
  // process 4321.
  const fs::path stale = runtime_dir_.path() / ("brisel-agent-" + std::to_string(ended) + "-abc");
  // The parent of this test is a running process other than the test itself.
  const fs::path alive =
      runtime_dir_.path() / ("brisel-agent-" + std::to_string(::getppid()) + "-abc");
  const fs::path other = runtime_dir_.path() / "someone-elses";
  // The inner folder makes each one non-empty, so sweeping has to delete recursively.
  for (const fs::path& folder : {stale, alive, other}) fs::create_directories(folder / "x");

  KeptAgentFiles files = KeptAgentFiles::keep(installed_);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(KeptAgentFilesTest, WithoutAUsableRuntimeFolderTheTemporaryFolderServes) {
  // Overrides the value from SetUp with a folder that was never created.
  env_.set("XDG_RUNTIME_DIR", (tree_.path() / "missing").string());
  KeptAgentFiles files = KeptAgentFiles::keep(installed_);
  ASSERT_TRUE(files.has_private_copy());
  EXPECT_EQ(files.paths().script.parent_path().parent_path(), fs::temp_directory_path());
}

}  // namespace
}  // namespace brisel::agent
