#include "cli/suggest.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace kzd_tool {
namespace {

// Edits from a to b, a swap of two neighbouring letters counting as one,
// since "--versoin" is one slip, not two.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) {
    d[i][0] = i;
  }
  for (std::size_t j = 0; j <= b.size(); ++j) {
    d[0][j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Dashes are not letters a user can mistype a word by.
std::size_t Letters(const std::string& text) {
  return text.size() - std::min(text.find_first_not_of('-'), text.size());
}

}  // namespace

std::string ClosestMatch(const std::string& typed, const std::vector<std::string>& known) {
  constexpr std::size_t kMostEdits = 2;
  std::string best;
  std::size_t best_distance = kMostEdits + 1;
  for (const std::string& candidate : known) {
    const std::size_t distance = EditDistance(typed, candidate);
    if (distance < best_distance && 2 * distance < Letters(typed)) {
      best = candidate;
      best_distance = distance;
    }
  }
  if (!best.empty() || Letters(typed) == 0) {
    return best;
  }
  const std::string words = "-" + typed.substr(typed.find_first_not_of('-'));
  std::vector<std::string> longer;
  std::copy_if(known.begin(), known.end(), std::back_inserter(longer),
               [&words](const std::string& candidate) {
                 return candidate.size() > words.size() &&
                        candidate.compare(candidate.size() - words.size(), words.size(), words) == 0;
               });
  return longer.size() == 1 ? longer.front() : "";
}

}  // namespace kzd_tool
