/*
 * Forks a child whose standard input and output are pipes, writes the input, reads the output to
 * its end and then collects the exit status. Closing the unused pipe ends is essential, because
 * each side learns that the other has finished only when the last write end is closed.
 */
#include "process.h"

#include <sys/wait.h>
#include <unistd.h>

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The child's own copy of this write end would keep its input from ever ending.
    close(in[1]);
    close(out[0]);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit leaves out the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
  }
  close(in[0]);
  // Without this the read loop would wait forever, as the parent itself would still hold a write
  // end.
  close(out[1]);
  // Inputs are a few bytes, far below the pipe buffer, so writing first is safe.
  (void)!write(in[1], input.data(), input.size());
  // Ends the child's input, which a program reading to end of file waits for.
  close(in[1]);
  ProcessResult result;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  // A child ended by a signal has no exit code, so the default of -1 stays.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}
