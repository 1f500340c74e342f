/* Runs one command and prints its wall time and peak memory:
 *
 *     spawn [-o FILE] [-p] [-n] CMD ARG...  ->  "<wall ns> <ru_maxrss KiB> <exit status>"
 *
 * -o sends the command's standard output to FILE (default /dev/null); -p sends it
 * into a pipe read by `cat > /dev/null`, as a pager would read it, and the time runs
 * until cat has read the last byte; -n keeps the command's standard error. A small
 * static program, so that the peak memory the kernel reports for the child (which
 * counts what the parent held at the fork) is the child's own, not a Python
 * interpreter's; with -p it is still the command's, not cat's.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* out = "/dev/null";
  int keep_stderr = 0;
  int to_pipe = 0;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
      out = argv[++i];
    else if (strcmp(argv[i], "-n") == 0)
      keep_stderr = 1;
    else if (strcmp(argv[i], "-p") == 0)
      to_pipe = 1;
    else
      break;
  }
  if (i >= argc) {
    fprintf(stderr, "usage: spawn [-o FILE] [-p] [-n] CMD ARG...\n");
    return 2;
  }
  int fds[2] = {-1, -1};
  if (to_pipe && pipe(fds) != 0) {
    perror("pipe");
    return 2;
  }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t reader = -1;
  if (to_pipe) {
    reader = fork();
    if (reader < 0) {
      perror("fork");
      return 2;
    }
    if (reader == 0) {
      int null = open("/dev/null", O_WRONLY);
      if (null < 0)
        _exit(126);
      dup2(fds[0], 0);
      dup2(null, 1);
      close(fds[0]);
      close(fds[1]);
      execlp("cat", "cat", (char*)0);
      _exit(127);
    }
  }
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return 2;
  }
  if (pid == 0) {
    int fd = to_pipe ? fds[1] : open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDWR);
    if (fd < 0 || null < 0)
      _exit(126);
    dup2(null, 0);
    dup2(fd, 1);
    if (!keep_stderr)
      dup2(null, 2);
    if (to_pipe) {
      close(fds[0]);
      close(fds[1]);
    }
    execvp(argv[i], argv + i);
    _exit(127);
  }
  if (to_pipe) {
    close(fds[0]);
    close(fds[1]);
  }
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) < 0) {
    perror("wait4");
    return 2;
  }
  if (reader > 0) {
    int ignored;
    waitpid(reader, &ignored, 0);
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  long long ns = (long long)(t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  printf("%lld %ld %d\n", ns, ru.ru_maxrss, code);
  return 0;
}
