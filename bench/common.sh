# Steps the benchmark scripts share; sourced, with root, build and make set.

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
