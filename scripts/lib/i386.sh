# Sourced by scripts/setup and scripts/test: whether this machine's kernel
# runs 32-bit x86 programs. Some kernels are built without that support, and
# then Wine cannot run 32-bit Windows programs either. The probe is a minimal
# i386 program made with binutils that ends with exit code 42.
#
#   source scripts/lib/i386.sh
#   ksv_kernel_runs_i386 && echo yes

ksv_kernel_runs_i386() {
  command -v as >/dev/null 2>&1 && command -v ld >/dev/null 2>&1 || return 1
  local dir rc
  dir=$(mktemp -d)
  printf '%s\n' '.globl _start' '_start:' '  movl $1, %eax' '  movl $42, %ebx' '  int $0x80' >"$dir/probe.s"
  if as --32 -o "$dir/probe.o" "$dir/probe.s" 2>/dev/null && ld -m elf_i386 -o "$dir/probe" "$dir/probe.o" 2>/dev/null; then
    "$dir/probe" 2>/dev/null
    rc=$?
  else
    rc=1
  fi
  rm -rf "$dir"
  [ "$rc" = 42 ]
}

# Whether Wine's 32-bit support (Debian's wine32:i386) is installed.
ksv_wine32_installed() {
  dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'
}
