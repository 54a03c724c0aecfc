# bash completion for lnp                                     -*- shell-script -*-

_lnp() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local commands="schedule remind update preview ids list get type permission activations cancel clear
        cancel-all clear-all watch status help"

    # The command is the first word after the global options and their values.
    local i command=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --store|--component) ((i++)) ;;
            --store=*|--component=*) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        --store|--component)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --on-activate)
            COMPREPLY=($(compgen -c -- "$cur"))
            return
            ;;
        --set-permission)
            COMPREPLY=($(compgen -W "enabled disabled" -- "$cur"))
            return
            ;;
        --interval|--now|--when|--id|--button)
            return
            ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--store --component --version --help" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options=""
    case $command in
        schedule|update) options="--help"; [[ $cur != -* ]] && COMPREPLY=($(compgen -f -- "$cur")) ;;
        preview) options="--now --when --help"; [[ $cur != -* ]] && COMPREPLY=($(compgen -f -- "$cur")) ;;
        remind) options="--button --id --print --help" ;;
        ids) options="--scheduled --triggered --help" ;;
        list) options="--scheduled --triggered --times --help" ;;
        get) options="--times --help" ;;
        activations) options="--take --all-apps --help" ;;
        watch) options="--once --until-empty --json --app --missed --on-activate --interval --all-apps --help" ;;
        status) options="--set-permission --help" ;;
        help) options="--help"; [[ $cur != -* ]] && COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        *) options="--help" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    fi
} &&
    complete -F _lnp lnp
