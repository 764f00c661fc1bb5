// zantivo: five-card-draw poker door for one caller.
#include "door/visit_end.h"
#include "platform/posix_file_system.h"
#include "platform/posix_platform.h"
#include "session/visit.h"

int main() {
  std::unique_ptr<zantivo::Platform> platform = zantivo::NewPosixPlatform();
  try {
    zantivo::Visit visit(*platform, zantivo::PosixFileSystem());
    zantivo::RunVisit(visit);
  } catch (const zantivo::VisitEnded&) {
    // The visit ended from inside a wait or during set-up: its message, if
    // any, has been written.
  } catch (...) {
    // Whatever went wrong, the terminal is given back and the board sees 0.
  }
  platform->Shutdown();
  return 0;
}
