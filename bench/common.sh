# Steps the benchmark scripts share; sourced, with root and build set
# (bench_options sets make).

# bench_options USAGE OPTION[=VARIABLE]... -- ARGS...: sets each VARIABLE
# (by default the option's name, dashes as underscores) from "--OPTION
# VALUE" in ARGS, and make to 0 on --no-build (1 otherwise); anything else
# exits 2 with "usage: USAGE".
bench_options() {
    local usage=$1 options=() option found
    shift
    while [ "$1" != -- ]; do options+=("$1"); shift; done
    shift
    make=1
    while [ $# -gt 0 ]; do
        if [ "$1" = --no-build ]; then make=0; shift; continue; fi
        found=0
        for option in "${options[@]}"; do
            if [ "$1" = "--${option%%=*}" ] && [ $# -ge 2 ]; then
                case $option in *=*) ;; *) option=$option=${option//-/_} ;; esac
                printf -v "${option#*=}" '%s' "$2"
                found=1
                shift 2
                break
            fi
        done
        if [ "$found" = 0 ]; then echo "usage: $usage" >&2; exit 2; fi
    done
}

# bench_counts N...: exits with a usage error unless each is a positive
# whole number.
bench_counts() {
    local n
    for n in "$@"; do
        case $n in ''|*[!0-9]*|0) echo "bench: sizes and counts are positive whole numbers" >&2; exit 2 ;; esac
    done
}

# bench_modules: builds the project unless --no-build was given, then
# exits unless the modules are in the build folder.
bench_modules() {
    if [ "$make" = 1 ]; then
        "$root/scripts/build.sh" >&2
    fi
    if [ ! -e "$build/lib/libtkvexraw.so" ]; then
        echo "bench: no modules in $build/lib (build first, or drop --no-build)" >&2
        exit 1
    fi
}

# bench_workdir NAME: sets work to a new temporary folder, removed at exit.
bench_workdir() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
}
