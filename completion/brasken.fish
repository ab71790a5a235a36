# fish completion of brasken's command line, as fish loads it when brasken
# is first completed. The words come from the helper that the completion of
# every shell shares, share/brasken/templates.sh, found from this file's
# own folder (two folders below share/), so that one layout serves the
# build tree and every installation: the first word completes to the
# templates a run of that word would take, or, holding a "/", to a path;
# the later words complete to file names. The helper matches the words
# against what is typed itself, in any case of a to z where a run does (fish
# would also offer words that merely hold what is typed), and they are kept
# in its order (-k). Where what is typed has a capital and some words begin
# with it in that very case, fish shows only those: its own ranking, which
# a completion cannot turn off.

set -l helper (status filename)
string match -q '/*' -- $helper; or set helper $PWD/$helper
set helper (string replace -r '[^/]*$' '' -- $helper)../../brasken/templates.sh

function __brasken_complete --inherit-variable helper
    set -l before (commandline -opc)
    set -l word (commandline -ct)
    set word (string unescape -- "$word")
    if test (count $before) -gt 1
        command sh $helper file "$word"
    else
        command sh $helper first "$before[1]" "$word"
    end
end

complete -c brasken -f -k -a '(__brasken_complete)'
