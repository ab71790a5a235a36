# bash completion of brasken's command line: the first word completes to
# the templates a run finds by a bare name (the .TPL files of the current
# folder, of the program's folder and of the settings folders, without
# their extension), or, holding a "/", to a path; the parameters after it
# complete to file names.

# The system's settings folder.
_brasken_system_folder=/etc/brasken

# _brasken_usable FOLDER: whether the program takes templates from the
# settings folder FOLDER: owned by the user or root, and writable by
# nobody else (by the group only where it is the user's own).
_brasken_usable() {
  local owner group mode
  read -r owner group mode < <(stat -L -c '%u %g %a' -- "$1" 2>/dev/null) || return 1
  [ "$owner" = "$EUID" ] || [ "$owner" = 0 ] || return 1
  ((8#$mode & 8#002)) && return 1
  if ((8#$mode & 8#020)) && [ "$group" != "$(id -g)" ]; then
    return 1
  fi
  return 0
}

# _brasken_names FOLDER: each .TPL file of FOLDER as the name to type, in
# the case it has on disk, one a line.
_brasken_names() {
  local file
  for file in "$1"/*.[Tt][Pp][Ll]; do
    [ -f "$file" ] || continue
    file=${file##*/}
    printf '%s\n' "${file%????}"
  done
}

_brasken() {
  local cur=${COMP_WORDS[COMP_CWORD]} program folder name line
  local -A seen=()
  COMPREPLY=()
  if [ "$COMP_CWORD" -gt 1 ]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return 0
  fi
  if [[ $cur == */* ]]; then
    # A path: its folders and files, a template without its extension.
    compopt -o filenames 2>/dev/null
    while IFS= read -r line; do
      [[ -f $line && $line == *.[Tt][Pp][Ll] ]] && line=${line%????}
      [ -n "${seen[$line]+x}" ] || { seen[$line]=1; COMPREPLY+=("$line"); }
    done < <(compgen -f -- "$cur")
    return 0
  fi
  # The places of a bare name, in the order the program searches them.
  local -a folders=(.)
  program=${COMP_WORDS[0]}
  [[ $program == */* ]] || program=$(type -P -- "$program")
  [ -n "$program" ] && program=$(readlink -f -- "$program") && folders+=("${program%/*}")
  if [[ ${XDG_CONFIG_HOME-} == /* ]]; then
    _brasken_usable "$XDG_CONFIG_HOME/brasken" && folders+=("$XDG_CONFIG_HOME/brasken")
  elif [[ ${HOME-} == /* ]]; then
    _brasken_usable "$HOME/.config/brasken" && folders+=("$HOME/.config/brasken")
  fi
  _brasken_usable "$_brasken_system_folder" && folders+=("$_brasken_system_folder")
  for folder in "${folders[@]}"; do
    while IFS= read -r name; do
      [[ $name == "$cur"* ]] || continue
      [ -n "${seen[$name]+x}" ] || { seen[$name]=1; COMPREPLY+=("$name"); }
    done < <(_brasken_names "$folder")
  done
  return 0
}
complete -F _brasken brasken
