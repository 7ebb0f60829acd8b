// Runs one command and reports its wall-clock time and peak memory:
//
//   bench_run_once IN OUT COMMAND [ARGS...]
//
// The command runs in the current directory with standard input read from
// IN and standard output written to OUT; standard error is kept. OUT is
// created or emptied by the child, so that emptying an old copy counts as
// part of the command, as it does for "cat list.bcm > copy" in a shell.
// Prints "<seconds> <peak resident KiB> <user seconds> <system seconds>" of
// the command, from the fork to the end of the child, and exits with 1 when
// the command did not exit with status 0.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "bench_run_once: %s: %s\n", what, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_run_once IN OUT COMMAND [ARGS...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return Fail("fork");
  if (child == 0) {
    const int in = open(argv[1], O_RDONLY);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out, STDOUT_FILENO) < 0) {
      std::fprintf(stderr, "bench_run_once: cannot redirect: %s\n",
                   std::strerror(errno));
      _exit(127);
    }
    if (in > STDERR_FILENO) close(in);
    if (out > STDERR_FILENO) close(out);
    execvp(argv[3], argv + 3);
    std::fprintf(stderr, "bench_run_once: %s: %s\n", argv[3],
                 std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return Fail("wait4");
  }
  const auto end = std::chrono::steady_clock::now();

  const double seconds = std::chrono::duration<double>(end - start).count();
  const auto secondsOf = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + 1e-6 * time.tv_usec;
  };
  std::printf("%.6f %ld %.6f %.6f\n", seconds, usage.ru_maxrss,
              secondsOf(usage.ru_utime), secondsOf(usage.ru_stime));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_run_once: %s did not exit with status 0\n",
                 argv[3]);
    return 1;
  }
  return 0;
}
