#!/usr/bin/env bash
# Installs the tool into a fresh prefix and reads its manual page there as a person would:
# man finds it through MANPATH, and the completions are where the shells look for them.
# Usage: check_man_page.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1
prefix=$2/prefix
# A tree that built only some targets (the ThreadSanitizer run) has no tool to install.
if [ ! -f "$build/tools/korvel/korvel.1.gz" ]; then
  echo "the manual page is not built in $build"
  exit 77
fi
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" --component tool >/dev/null
page=$(MANPATH="$prefix/share/man" MANWIDTH=100 man -P cat korvel 2>&1)
for expected in "korvel - inspect and edit the files of a Korvel flash memory card" \
                "--card-charset" "EXAMPLES" "EXIT STATUS" "title" "group"; do
  if ! grep -qF -- "$expected" <<<"$page"; then
    echo "the manual page lacks: $expected"
    echo "$page"
    exit 1
  fi
done
test -f "$prefix/share/bash-completion/completions/korvel"
test -f "$prefix/share/zsh/vendor-completions/_korvel"
# The bash completion offers the commands.
words=$(bash -c "source '$prefix/share/bash-completion/completions/korvel' 2>/dev/null
  _init_completion() { cur=\${COMP_WORDS[COMP_CWORD]}; prev=\${COMP_WORDS[COMP_CWORD-1]};
                       words=(\"\${COMP_WORDS[@]}\"); cword=\$COMP_CWORD; }
  COMP_WORDS=(korvel gr); COMP_CWORD=1; _korvel; echo \"\${COMPREPLY[*]}\"")
if [ "$words" != "group" ]; then
  echo "bash completion of 'korvel gr' gave: '$words'"
  exit 1
fi
echo "manual page and completions installed and read"
