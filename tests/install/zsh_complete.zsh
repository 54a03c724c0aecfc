#!/usr/bin/env zsh
# Prints what zsh's completion offers at the end of a command line, one match a line, each once,
# sorted: an interactive zsh on a pseudo terminal (zpty) with the completion functions of FOLDER,
# the line typed and Tab pressed. Every match is seen where compadd receives it.
#
# usage: zsh -f zsh_complete.zsh FOLDER 'lnp --store s.db cancel '
emulate -L zsh
zmodload zsh/zpty || exit 1
folder=$1 line=$2

zpty lnpcomplete zsh -f -i
# Each step ends with a marker only running the command prints (the typed command is echoed too).
step() {
  zpty -w lnpcomplete "$1; print STEP$2DO''NE"
  zpty -r -m lnpcomplete out "*STEP$2DONE*"
}
step "PS1='' PROMPT_EOL_MARK=''; unset zle_bracketed_paste; fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D" 1
step 'compadd() { local -a found; builtin compadd -O found "$@"; (( $#found )) && print -rl -- "offered:"${^found}; builtin compadd "$@"; }' 2
zpty -w -n lnpcomplete "$line"$'\t'
# The completion runs lnp; the marker typed after it waits for the line to be taken back.
zpty -w -n lnpcomplete $'\C-e\C-u'
step 'print' 3
zpty -d lnpcomplete
local -a offered=(${(ou)${(M)${(f)out//$'\r'/}:#offered:*}#offered:})
(( $#offered == 0 )) || print -rl -- $offered
