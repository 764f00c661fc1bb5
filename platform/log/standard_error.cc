#include "platform/log/standard_error.h"

namespace zantivo {

bool StandardErrorIsTheSysops(const StandardErrorFacts& facts) {
  // With no caller on 0 and 1, a file or terminal shared with standard
  // output is the board's too.
  if (facts.no_caller_here) {
    return facts.kind != DescriptorKind::kSocket &&
           facts.kind != DescriptorKind::kClosed;
  }
  if (facts.shares_a_callers) return false;
  switch (facts.kind) {
    case DescriptorKind::kFile:
    case DescriptorKind::kDevice:
      return true;
    case DescriptorKind::kPipe:
      return facts.no_caller_here;
    case DescriptorKind::kTerminal:
      return facts.no_caller_here || facts.callers_known;
    case DescriptorKind::kSocket:
    case DescriptorKind::kClosed:
      return false;
  }
  return false;
}

}  // namespace zantivo
