/*
 * base64_bench.cpp --
 *
 *	Speed of the base library's codec on a 64 MB buffer (a 4096 x 4096
 *	float image), written and read a row (16 KB) at a time and in one
 *	piece, through the table as the extension calls it; decoding with
 *	each set of lanes the processor has. Prints MB/s of binary data;
 *	asserts nothing about time.
 *
 *	Usage: bench_base64 [megabytes]
 */

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../base_ops.h"
#include "../base_table.h"
#include "../../tests/seam/seam.h"

namespace {

const TkvexStubs &base = vexbase::baseTable();

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

/* Best of three runs of fn, in seconds. */
template <class F> double best(F fn) {
    double t = 1e30;
    for (int i = 0; i < 3; i++) {
	auto start = std::chrono::steady_clock::now();
	fn();
	double s = seconds(start);
	t = s < t ? s : t;
    }
    return t;
}

} // namespace

int main(int argc, char **argv) {
    size_t megabytes = argc > 1 ? strtoul(argv[1], nullptr, 10) : 64;
    size_t size = megabytes << 20;
    const int row = 16384;
    std::vector<char> data(size), back(size);
    std::mt19937 gen(7);
    for (char &c : data) {
	c = static_cast<char>(gen());
    }
    seam::Fixture fx;
    double mb = static_cast<double>(size) / (1 << 20);

    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    double encRows = best([&] {
	Tcl_DStringSetLength(&ds, 0);
	StreamHandle h{};
	base.beginEncode(&ds, &h);
	for (size_t at = 0; at < size; at += row) {
	    base.writeBytes(&h, data.data() + at, static_cast<int>(std::min<size_t>(row, size - at)));
	}
	base.putByte(STREAM_FINISH, &h);
    });
    Tcl_Obj *text = fx.obj(std::string(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds))));
    Tcl_DStringFree(&ds);

    std::string wrapped;
    {
	const char *t = Tcl_GetString(text);
	size_t n = strlen(t);
	for (size_t i = 0; i < n; i += 76) {
	    wrapped.append(t + i, std::min<size_t>(76, n - i));
	    wrapped += '\n';
	}
    }
    Tcl_Obj *lines = fx.obj(wrapped);

    auto decodeRows = [&](Tcl_Obj *obj, int piece) {
	return best([&] {
	    StreamHandle h{};
	    base.beginDecode(obj, 'M', &h);
	    size_t at = 0;
	    int n;
	    while (at < size
		    && (n = base.readBytes(&h, back.data() + at,
			    static_cast<int>(std::min<size_t>(piece, size - at)))) > 0) {
		at += static_cast<size_t>(n);
	    }
	    if (at != size) {
		fprintf(stderr, "short decode: %zu of %zu\n", at, size);
		exit(1);
	    }
	});
    };
    printf("base64 on %.0f MB of binary data (%.0f MB of text), best of 3:\n", mb,
	    static_cast<double>(Tcl_GetCharLength(text)) / (1 << 20));
    printf("  encode, 16 KB rows:            %8.0f MB/s\n", mb / encRows);
    /* Each set of lanes the processor has, narrowest first. */
    static const char *const laneNames[] = {"scalar", "SSSE3", "AVX2"};
    for (int lanes = vexbase::DECODE_SCALAR; lanes <= vexbase::DecodeLanesBest(); lanes++) {
	vexbase::UseDecodeLanes(lanes);
	std::fill(back.begin(), back.end(), 0);
	double decRows = decodeRows(text, row);
	if (back != data) {
	    fprintf(stderr, "decoded bytes differ\n");
	    return 1;
	}
	double decWhole = decodeRows(text, static_cast<int>(size));
	double decLines = decodeRows(lines, row);
	if (back != data) {
	    fprintf(stderr, "decoded bytes differ\n");
	    return 1;
	}
	printf("  %s lanes:\n", laneNames[lanes]);
	printf("    decode, 16 KB rows:            %8.0f MB/s\n", mb / decRows);
	printf("    decode, one read:              %8.0f MB/s\n", mb / decWhole);
	printf("    decode, 76-column lines, rows: %8.0f MB/s\n", mb / decLines);
    }
    vexbase::UseDecodeLanes(-1);
    return 0;
}
