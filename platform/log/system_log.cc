/*
 * Builds the one-line text of a failure from node, caller and event.
 */
#include "platform/log/system_log.h"

namespace zantivo {

std::string SystemLogMessage(std::string_view node, std::string_view caller,
                             std::string_view event) {
  std::string message = "node ";
  message += node.empty() ? "-" : node;
  message += " caller ";
  // The quotes tell a caller named - from an unknown one.
  message +=
      caller.empty() ? std::string("-") : "\"" + std::string(caller) + "\"";
  message += ": ";
  message += event;
  return message;
}

}  // namespace zantivo
