#include "poker/table_state.h"

#include <cstdio>

namespace zantivo {

std::string AmountText(Amount amount) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", amount);
  return text;
}

}  // namespace zantivo
