#compdef brasken
# zsh completion of brasken's command line, as compinit loads it when
# brasken is first completed. The words come from the helper that the
# completion of every shell shares, share/brasken/templates.sh, found from
# this file's own folder (two folders below share/: site-functions, or
# vendor-completions in the Debian package), so that one layout serves the
# build tree and every installation: the first word completes to the
# templates a run of that word would take, or, holding a "/", to a path;
# the later words complete to file names. The helper has matched the words
# against what is typed, in any case of a to z where a run does, so they
# are added as they are (-U), in its order, in a group of their own that is
# not sorted (-V). The helper runs in the command substitution's own
# process (exec), the one process the shell starts.

local helper=${functions_source[_brasken]:-${(%):-%x}} match ret=1
local -a matches
helper=${helper:A:h}/../../brasken/templates.sh
if (( CURRENT > 2 )); then
  matches=(${(f)"$(exec sh $helper file ${(Q)PREFIX})"})
else
  matches=(${(f)"$(exec sh $helper first ${(Q)words[1]} ${(Q)PREFIX})"})
fi
for match in $matches; do
  # A folder's name ends in its "/", which no space follows.
  if [[ $match == */ ]]; then
    compadd -U -V brasken -S '' -- $match && ret=0
  else
    compadd -U -V brasken -- $match && ret=0
  fi
done
return ret
