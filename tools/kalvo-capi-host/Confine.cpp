/*
 * Narrows what this process can do before and after the library loads. DropInherited closes every
 * descriptor above the one kept, sets no-new-privileges and zeroes the core size.
 * InstallSyscallFilter builds a classic BPF program that kills the process on a foreign
 * architecture and makes each listed call fail with EPERM. No-new-privileges must already be set,
 * since the kernel refuses a filter from an unprivileged process without it.
 */
#include "tools/kalvo-capi-host/Confine.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace kalvo::capihost {

void DropInherited(int keepFd) {
  // Closes every descriptor from keepFd+1 upward; with keepFd 3, descriptors 0 to 3 stay open. A
  // failure is not reported.
  syscall(SYS_close_range, keepFd + 1, ~0U, 0);
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

bool InstallSyscallFilter() {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
  const int refused[] = {
      SYS_execve,
      SYS_execveat,
      SYS_ptrace,
      SYS_process_vm_readv,
      SYS_process_vm_writev,
      SYS_mount,
      SYS_umount2,
      SYS_pivot_root,
      SYS_chroot,
      SYS_init_module,
      SYS_finit_module,
      SYS_delete_module,
      SYS_kexec_load,
      SYS_bpf,
      SYS_perf_event_open,
      SYS_keyctl,
      SYS_add_key,
      SYS_request_key,
      SYS_unshare,
      SYS_setns,
      SYS_reboot,
      SYS_swapon,
      SYS_swapoff,
  };
  std::vector<sock_filter> f;
  f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  // The architecture is checked first because syscall numbers differ between ABIs; a match (jt 1)
  // skips the kill that follows.
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  for (int nr : refused) {
    // On a match, execution falls through to the EPERM return; otherwise it jumps one statement
    // ahead to the next test.
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 1 /* EPERM */));
  }
  // Any number not listed is allowed.
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog prog = {static_cast<unsigned short>(f.size()), f.data()};
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
#endif
}

}  // namespace kalvo::capihost
