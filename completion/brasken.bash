# shellcheck shell=bash
# bash completion of brasken's command line, as bash-completion loads it
# when brasken is first completed. The words come from the helper that the
# completion of every shell shares, share/brasken/templates.sh, found from
# this file's own folder (two folders below share/), so that one layout
# serves the build tree and every installation: the first word completes to
# the templates a run of that word would take, or, holding a "/", to a
# path; the later words complete to file names. The words are offered in
# the helper's order, not sorted, and nothing is left in the shell but the
# functions below (and COMPREPLY, which bash reads the words from).

# _brasken_helper: sets the caller's local `helper` to the helper's path,
# which is written into this function when the file is loaded.
_brasken_locate() {
  local folder=${BASH_SOURCE[0]%/*} quoted
  [[ ${BASH_SOURCE[0]} == */* ]] || folder=.
  [[ $folder == /* ]] || folder=$PWD/$folder
  printf -v quoted %q "$folder/../../brasken/templates.sh"
  eval "_brasken_helper() { helper=$quoted; }"
}
_brasken_locate
unset -f _brasken_locate

_brasken() {
  local helper word=${COMP_WORDS[COMP_CWORD]} i
  _brasken_helper
  compopt -o nosort 2>/dev/null
  if ((COMP_CWORD > 1)); then
    # File names: a folder's name gets its "/" and no space after it.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(command sh "$helper" file "$word")
  elif [[ $word == */* ]]; then
    # A template's path, completed as file names are.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(command sh "$helper" first "${COMP_WORDS[0]}" "$word")
  else
    # A template's name, put on the line as the shell reads it back.
    mapfile -t COMPREPLY < <(command sh "$helper" first "${COMP_WORDS[0]}" "$word")
    for i in "${!COMPREPLY[@]}"; do
      printf -v "COMPREPLY[i]" %q "${COMPREPLY[i]}"
    done
  fi
  return 0
}
complete -F _brasken brasken
