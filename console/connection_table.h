#ifndef ZANTIVO_CONSOLE_CONNECTION_TABLE_H_
#define ZANTIVO_CONSOLE_CONNECTION_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/listener.h"
#include "console/protocol.h"
#include "console/server.h"
#include "platform/status.h"

namespace zantivo {

// The door's end of its consoles' connections: accepted from the
// listener within the limits, read frame by frame, and sent what is
// queued for them without ever blocking. One epoll set watches the
// listener, every connection and a timer for those that have not
// attached, so the door's wait holds one descriptor for all of it.
class ConnectionTable {
 public:
  struct Connection {
    uint64_t id;  // never reused, unlike the descriptor
    int fd;
    int64_t since_ms;  // accepted at
    FrameReader in;
    std::string out;  // what the console has yet to take, from out_start
    size_t out_start = 0;
    bool attached = false;
    bool writing = false;  // EPOLLOUT asked for
    bool closed = false;
  };

  // What the table tells its owner, as it happens.
  class Events {
   public:
    virtual void Received(Connection& connection, const Frame& frame) = 0;
    virtual void Closed(const Connection& connection) = 0;

   protected:
    ~Events() = default;
  };

  // Watches `listener`, which must outlive the table. Null with `status`,
  // nothing left open, when the epoll set or the timer cannot be made.
  static std::unique_ptr<ConnectionTable> Open(ConsoleListener& listener,
                                               const ConsoleLimits& limits,
                                               Events& events, Status* status);
  // Closes every connection.
  ~ConnectionTable();
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  int WaitDescriptor() const { return epoll_fd_; }

  // Takes what woke the wait: new connections, frames (handed to
  // Events::Received in order), room for what is queued. Then closes the
  // connections that have not attached in time, forgets the closed ones
  // and sets the timer for the next that may run out of time.
  void Serve();

  // Sends `bytes` after what is queued, as far as the console takes them
  // now; a console whose backlog passes its bound is closed.
  void Queue(Connection& connection, std::string_view bytes);
  // Kept for the next Queue, Serve or Drain: nothing is sent now.
  void Hold(Connection& connection, std::string_view bytes) {
    connection.out += bytes;
  }
  void MarkAttached(Connection& connection);
  // Tells the console why (if it reads it at once) and closes it.
  void Dismiss(Connection& connection, const std::string& why);
  // Sends what is still queued, waiting at most `milliseconds` in all.
  void Drain(int milliseconds);
  // Erases the closed connections.
  void Forget();

  int attached() const { return attached_; }
  // In the order they arrived; closed ones stay until Forget or Serve.
  std::vector<Connection>& connections() { return connections_; }

 private:
  ConnectionTable(ConsoleListener& listener, const ConsoleLimits& limits,
                  Events& events, int epoll_fd, int timer_fd)
      : listener_(listener),
        limits_(limits),
        events_(events),
        epoll_fd_(epoll_fd),
        timer_fd_(timer_fd) {}

  Connection* Find(int fd);
  void AcceptAll();
  size_t OpenCount() const;
  bool MakeRoom();
  void CloseIdle();
  void ArmIdleTimer();
  void Read(Connection& connection);
  void Flush(Connection& connection);
  void Close(Connection& connection);

  ConsoleListener& listener_;
  const ConsoleLimits limits_;
  Events& events_;
  int epoll_fd_;
  int timer_fd_;  // wakes the wait when an idle connection's time is up
  int64_t armed_ms_ = -1;                // when the timer fires, -1 for never
  std::vector<Connection> connections_;  // in order of arrival
  uint64_t next_id_ = 1;
  int attached_ = 0;
  bool listening_ = true;  // the listening socket is in the epoll set
};

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_CONNECTION_TABLE_H_
