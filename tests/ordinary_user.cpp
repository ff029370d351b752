// The ordinary user: "nobody" when running as root, found in the user
// database; the switch is made in the child, groups first, then the group,
// then the user, as root may do it only in that order.
#include "tests/ordinary_user.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

namespace testing_support {

namespace fs = std::filesystem;

OrdinaryUser::OrdinaryUser(const std::string& program) : program_(program) {
  if (geteuid() != 0) return;
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    ADD_FAILURE() << "running as root and there is no user \"nobody\" to run the program as";
    return;
  }
  switching_ = true;
  uid_ = nobody->pw_uid;
  gid_ = nobody->pw_gid;
  program_ = bin_.Join(fs::path(program).filename());
  fs::copy_file(program, program_);
  fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  Own(bin_.path());
  Own(program_);
}

void OrdinaryUser::Own(const std::string& path) const {
  if (switching_ && chown(path.c_str(), uid_, gid_) != 0)
    ADD_FAILURE() << "cannot give " << path << " to \"nobody\"";
}

RunResult OrdinaryUser::Run(const std::vector<std::string>& args, const std::string& cwd) const {
  std::vector<std::string> argv{program_};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!switching_) return testing_support::Run(argv, cwd);
  return testing_support::Run(argv, cwd, [this] {
    if (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0) {
      const char kCannotSwitch[] = "cannot become the user \"nobody\"\n";
      [[maybe_unused]] const ssize_t said = write(2, kCannotSwitch, sizeof kCannotSwitch - 1);
      _exit(125);
    }
  });
}

}  // namespace testing_support
