# bash completion of sentrack-cli: its commands, and the options and words
# of each. Installed as share/bash-completion/completions/sentrack-cli.

_sentrack_cli() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -n : || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local global='--prefix --lang --help --version'
    local commands='machine reg snapshot analyze diff list show rename delete export-reg search report package'

    # The values of options.
    case $prev in
        --prefix)
            compopt -o dirnames 2>/dev/null
            COMPREPLY=()
            return
            ;;
        --lang)
            COMPREPLY=($(compgen -W 'de en' -- "$cur"))
            return
            ;;
        --db)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -X '!*.[dD][vV][cC]' -- "$cur") $(compgen -d -- "$cur"))
            return
            ;;
        --name | --text | --size | --date | --file-version | --attrib | --registry | --ini | --saved | --save | \
            --search | --delimiter | --quote)
            COMPREPLY=()
            return
            ;;
        --match)
            COMPREPLY=($(compgen -W 'containing starting ending exact' -- "$cur"))
            return
            ;;
        --category)
            if [[ " ${words[*]} " == *" report "* ]]; then
                COMPREPLY=($(compgen -W 'files added-files deleted-files modified-files registry added-registry deleted-registry modified-registry ini' -- "$cur"))
            else
                COMPREPLY=($(compgen -W 'added deleted modified all' -- "$cur"))
            fi
            return
            ;;
        --restart)
            COMPREPLY=($(compgen -W 'always never' -- "$cur"))
            return
            ;;
        --overwrite)
            COMPREPLY=($(compgen -W '0 1 2 3 4' -- "$cur"))
            return
            ;;
    esac

    # The command and, for reg, its operation: the first words that are
    # neither options nor their values.
    local command='' operation='' i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --prefix | --lang | --db | --name | --category | --text | --match | --size | --date | --file-version | \
                --attrib | --registry | --ini | --saved | --save | --search | --delimiter | --quote | --restart | --overwrite) ((i++)) ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                elif [[ $command == reg && -z $operation ]]; then
                    operation=${words[i]}
                    break
                fi
                ;;
        esac
    done

    local options='--help'
    case $command in
        '')
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$global" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            fi
            return
            ;;
        machine) ;;
        reg)
            if [[ -z $operation ]]; then
                COMPREPLY=($(compgen -W 'query add delete copy-hive --help' -- "$cur"))
                return
            fi
            case $operation in
                query) options+=' /v /ve /va /s /f' ;;
                add)
                    if [[ ${prev,,} == /t || ${prev,,} == -t ]]; then
                        COMPREPLY=($(compgen -W 'REG_SZ REG_EXPAND_SZ REG_MULTI_SZ REG_DWORD REG_DWORD_BIG_ENDIAN REG_QWORD REG_BINARY REG_NONE' -- "$cur"))
                        return
                    fi
                    options+=' /v /ve /t /d /s /f'
                    ;;
                delete) options+=' /v /ve /va /f' ;;
                copy-hive)
                    if [[ $cur != -* ]]; then
                        compopt -o filenames 2>/dev/null
                        COMPREPLY=($(compgen -f -- "$cur"))
                        return
                    fi
                    ;;
            esac
            ;;
        snapshot)
            options+=' --yes'
            if [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -W 'take info delete' -- "$cur"))
                return
            fi
            ;;
        analyze) options+=' --name --db --yes' ;;
        diff) options+=' --raw --yes' ;;
        list | rename | delete) options+=' --db --yes' ;;
        show) options+=' --raw --db --yes' ;;
        export-reg)
            options+=' --before --after --category --relocate --db --yes'
            if [[ $cur != -* ]]; then
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur"))
                return
            fi
            ;;
        package)
            options+=' --relocate --auto --restart --overwrite --db --yes'
            if [[ $cur != -* ]]; then
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur"))
                return
            fi
            ;;
        search) options+=' --text --match --name --size --date --file-version --attrib --registry --ini --saved --save --db --yes' ;;
        report)
            options+=' --html --text --pdf --category --search --delimiter --quote --headings --db --yes'
            if [[ $cur != -* ]]; then
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur"))
                return
            fi
            ;;
        *) return ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}

complete -F _sentrack_cli sentrack-cli
