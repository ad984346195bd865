# SPDX-License-Identifier: MIT
# Bash completion for cvinspect: the subcommands, the options each one takes,
# the kinds after --as, and files elsewhere. Installed as
# share/bash-completion/completions/cvinspect, where bash-completion finds it
# when cvinspect is first completed; it needs nothing of bash-completion, so
# it may also be sourced on its own. completion/completion_test.sh holds the
# tables below against cvinspect --help: an option or kind added there and
# not here fails that test.

# Each option: its long name, its letter (- for none), and "value" when the
# next argument (or the rest of a cluster, or what follows "=") is its value.
_cvinspect_option_table="
as a value
from f value
count n value
scale s value
columns c value
invert i -
verbose v -
help h -
version - -"

# Each subcommand and the options it takes; "-" stands for the run without a
# subcommand.
_cvinspect_subcommand_table="
show as from count
check as
words
render as scale columns invert verbose
import scale invert verbose
- help version"

_cvinspect_kinds="header raw packed words records"
# render draws the pattern files only.
_cvinspect_render_kinds="raw packed"

# The subcommands, in the table's order.
_cvinspect_subcommands() {
    local name rest
    while read -r name rest; do
        [[ -n $name && $name != - ]] && printf '%s\n' "$name"
    done <<<"$_cvinspect_subcommand_table"
}

# The options that subcommand $1 takes ("" for none given yet), each as its
# long form, and also its short one unless $2 is "long".
_cvinspect_options_of() {
    local name options option long letter value
    while read -r name options; do
        [[ $name == "${1:--}" ]] || continue
        for option in $options; do
            while read -r long letter value; do
                [[ $long == "$option" ]] || continue
                printf -- '--%s\n' "$long"
                [[ $2 != long && $letter != - ]] && printf -- '-%s\n' "$letter"
            done <<<"$_cvinspect_option_table"
        done
    done <<<"$_cvinspect_subcommand_table"
}

# Whether option $1, a long name or a letter, takes a value.
_cvinspect_takes_value() {
    local long letter value
    while read -r long letter value; do
        [[ $value == value && ($1 == "$long" || $1 == "$letter") ]] && return 0
    done <<<"$_cvinspect_option_table"
    return 1
}

# Whether argument $1 takes the next argument as its value: a long option
# with a value (--as=raw holds its own), or a cluster of letters such as -ia
# ending in one (in -iaraw the rest of the cluster is the value).
_cvinspect_takes_next() {
    case $1 in
        --?*) _cvinspect_takes_value "${1#--}" ;;
        -?*)
            local letters=${1#-} i
            for ((i = 0; i < ${#letters}; i++)); do
                if _cvinspect_takes_value "${letters:i:1}"; then
                    ((i == ${#letters} - 1))
                    return
                fi
            done
            return 1
            ;;
        *) return 1 ;;
    esac
}

# The letter of long option $1.
_cvinspect_letter_of() {
    local long letter value
    while read -r long letter value; do
        [[ $long == "$1" ]] && printf '%s\n' "$letter"
    done <<<"$_cvinspect_option_table"
}

_cvinspect() {
    local words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    local cur=${words[cword]} subcommand="" option="" ended="" prefix="" i word value_at

    # What comes before the word being completed: the subcommand (the first
    # operand), whether -- ended the options, and whether the word is the
    # value of an option. Bash splits --as=raw into "--as", "=" and "raw".
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ -z $ended && $word == -- ]]; then
            ended=1
        elif [[ -z $ended ]] && _cvinspect_takes_next "$word"; then
            value_at=$((i + 1))
            [[ $word == --* && ${words[i + 1]} == = ]] && value_at=$((i + 2))
            if ((value_at >= cword)); then
                option=$word
                ((value_at > cword)) && cur=""
            fi
            i=$value_at
        elif [[ -n $ended || $word != -* ]]; then
            [[ -z $subcommand ]] && subcommand=$word
        fi
    done

    # --as=KIND as one word, where COMP_WORDBREAKS lacks "=".
    if [[ -z $option && -z $ended && $cur == --as=* ]]; then
        option=--as
        cur=${cur#--as=}
        prefix=--as=
    fi

    local offers=""
    if [[ -n $option ]]; then
        # Only --as has values to offer; a number is the user's to type.
        if [[ $option == --as || ($option != --* && $option == *"$(_cvinspect_letter_of as)") ]]; then
            offers=$_cvinspect_kinds
            [[ $subcommand == render ]] && offers=$_cvinspect_render_kinds
        fi
    elif [[ -z $ended && $cur == -* ]]; then
        local which=both
        [[ $cur == --* ]] && which=long
        offers=$(_cvinspect_options_of "$subcommand" "$which")
    elif [[ -z $subcommand ]]; then
        offers=$(_cvinspect_subcommands)
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
    fi
    mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "$offers" -- "$cur")
    return 0
}

complete -F _cvinspect cvinspect
