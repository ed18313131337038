// Whether a command may replace a file that already exists: only when told
// to (-y), never with -n, and otherwise only when a user at a terminal says
// so. A user's file is never replaced by a forgotten or misplaced argument.
#ifndef KZD_TOOL_OVERWRITE_POLICY_H
#define KZD_TOOL_OVERWRITE_POLICY_H

#include <string>
#include <vector>

namespace kzd_tool {

struct OverwriteChoice {
  bool always = false;  // -y, --overwrite
  bool never = false;   // -n, --no-overwrite
};

// Returns when none of `outputs` exists or the choice (or the user, asked on
// the terminal) allows replacing those that do; throws Failure otherwise,
// before anything is written.
void AllowOverwrite(const std::vector<std::string>& outputs, const OverwriteChoice& choice);

}  // namespace kzd_tool

#endif  // KZD_TOOL_OVERWRITE_POLICY_H
