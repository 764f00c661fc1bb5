#ifndef ZANTIVO_PLATFORM_STATUS_H_
#define ZANTIVO_PLATFORM_STATUS_H_

#include <string>
#include <string_view>

namespace zantivo {

// What an operation did: ok, or what was being done when it failed and why.
// The why is the system's errno where the system gave one, or a reason of
// the program's own (a file that is not a regular file, a line of a drop
// file that holds no number). Every call that can fail returns one, or,
// when it yields a value, takes a `Status*` beside it.
class Status {
 public:
  Status() = default;  // ok

  // `context` is what was being done, as a sysop reads it: "open
  // /srv/bbs/pkr.dat", "fdatasync", "bind /tmp/zantivo-1.sock".
  static Status PosixError(std::string context, int error);
  // A failure the system did not report: `why` says it in full. The
  // context may be empty, when `why` already names what it is about.
  static Status Invalid(std::string context, std::string why);

  bool ok() const { return !failed_; }
  // The errno; 0 when ok or when the reason is the program's own.
  int error() const { return error_; }
  const std::string& context() const { return context_; }
  // strerror(error()), or the program's own reason.
  std::string why() const;

  // "context: why", "why" when there is no context, "ok" when ok. The
  // one form every log line and message takes its failure in.
  std::string ToString() const;

  // The same failure, seen from further out: its context gets `outer`
  // in front ("ledger: " + "open: ...").
  Status Within(std::string_view outer) const;

 private:
  Status(std::string context, int error, std::string why)
      : failed_(true),
        error_(error),
        context_(std::move(context)),
        why_(std::move(why)) {}

  bool failed_ = false;
  int error_ = 0;
  std::string context_;
  std::string why_;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_STATUS_H_
