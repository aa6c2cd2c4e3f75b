/*
 * open_harness.cpp --
 *
 *	The body of the fuzz target of vex::raw::open. See open_harness.h.
 */

#include "open_harness.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../interface/display_hooks.h"
#include "../interface/interface.h"
#include "harness.h"

namespace vexfuzz {

namespace {

/* The bytes a file may take at most: planes of a few MB, so that a run
 * stays fast under the sanitizers, and still passes a cache of 1 MB by. */
constexpr size_t MAX_FILE = size_t(2) << 20;

/* Steps an input may ask for. */
constexpr size_t MAX_STEPS = 12;

/* Seconds a pass with -command may take before it counts as hung. */
constexpr int PASS_SECONDS = 15;

const char *const typeNames[8] = {"byte", "short", "float", "double", "int8", "int16", "int32",
    "uint32"};
const int typeBytes[8] = {1, 2, 4, 8, 1, 2, 4, 4};
const char *const interleaves[4] = {"pixel", "line", "band", "pixel"};
const char *const saveKinds[6] = {"", "metaimage", "nrrd", "envi", "fits", "raw"};
const char *const projectOps[4] = {"max", "min", "mean", "sum"};
const char *const rangeWords[4] = {"minmax", "zscale", "symmetric", "percentile 1 99"};
const char *const stretches[4] = {"linear", "sqrt", "asinh", "histeq"};

/* The private folder of this process's files, made once (on tmpfs where
 * there is one), removed at exit. */
std::string &folder() {
    static std::string dir;
    if (dir.empty()) {
	char shm[] = "/dev/shm/vexfuzz-open-XXXXXX";
	char tmp[] = "/tmp/vexfuzz-open-XXXXXX";
	const char *made = mkdtemp(shm);
	if (!made) {
	    made = mkdtemp(tmp);
	}
	if (!made) {
	    std::perror("vexfuzz: mkdtemp");
	    std::abort();
	}
	dir = made;
	std::atexit([] {
	    const std::string cmd = "rm -rf '" + folder() + "'";
	    if (std::system(cmd.c_str()) != 0) {
		std::fprintf(stderr, "vexfuzz: could not remove %s\n", folder().c_str());
	    }
	});
    }
    return dir;
}

/*
 * The folders the images save into, "o" the opened one's and "l" the
 * loaded one's: new names for every input, so that a file whose header
 * names its samples' file (which a fuzzer learns from the comparisons)
 * cannot name one that a save then overwrites under the opened image.
 */
unsigned inputCount = 0;

std::string saveFolder(char which) {
    return folder() + "/" + which + std::to_string(inputCount);
}

/* Removes the files of a save folder. */
void emptyFolder(const std::string &dir) {
    const std::string cmd = "rm -f '" + dir + "'/*";
    if (std::system(cmd.c_str()) != 0) {
	brokenPromise("could not empty " + dir);
    }
}

class Cursor {
  public:
    Cursor(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
    std::string rest() { return std::string(reinterpret_cast<const char *>(p_), end_ - p_); }

  private:
    const uint8_t *p_, *end_;
};

/* The photos of the maps: "po" the opened image's, "pl" the loaded one's. */
seam::Photo *openPhoto = nullptr;
seam::Photo *loadPhoto = nullptr;

Tk_PhotoHandle findPhoto(Tcl_Interp *, const char *name) {
    if (std::strcmp(name, "po") == 0 && openPhoto) {
	return openPhoto->handle();
    }
    if (std::strcmp(name, "pl") == 0 && loadPhoto) {
	return loadPhoto->handle();
    }
    return nullptr;
}

int noColor(Tcl_Interp *interp, const char *name, unsigned char rgb[3]) {
    (void)rgb;
    Tcl_AppendResult(interp, "unknown color name \"", name, "\"", static_cast<char *>(nullptr));
    return TCL_ERROR;
}

/* What a subcommand gave: its code and result text, and for a map the
 * photo it filled. */
struct Outcome {
    int code = TCL_OK;
    std::string text;
    int width = 0, height = 0;
    std::vector<std::array<unsigned char, 4>> rgba;
};

std::string errorCodeText(Tcl_Interp *interp) {
    const char *e = Tcl_GetVar2(interp, "errorCode", nullptr, TCL_GLOBAL_ONLY);
    return e ? e : "";
}

/*
 * Runs one command of the given words; a code other than TCL_OK or
 * TCL_ERROR, or an error without a message or an errorCode, is a broken
 * promise. The result text goes to *text.
 */
int run(seam::Fixture &fx, const std::vector<std::string> &words, std::string *text) {
    std::vector<Tcl_Obj *> objs;
    for (const std::string &w : words) {
	objs.push_back(Tcl_NewStringObj(w.data(), static_cast<int>(w.size())));
	Tcl_IncrRefCount(objs.back());
    }
    Tcl_ResetResult(fx.interp);
    Tcl_SetVar2(fx.interp, "errorCode", nullptr, "NONE", TCL_GLOBAL_ONLY);
    const int code = Tcl_EvalObjv(fx.interp, static_cast<int>(objs.size()), objs.data(),
	    TCL_EVAL_GLOBAL);
    for (Tcl_Obj *o : objs) {
	Tcl_DecrRefCount(o);
    }
    std::string what;
    for (const std::string &w : words) {
	what += (what.empty() ? "" : " ") + w.substr(0, 80);
    }
    const std::string result = Tcl_GetStringResult(fx.interp);
    if (code != TCL_OK && code != TCL_ERROR) {
	brokenPromise(what + " answered " + std::to_string(code));
    }
    if (code == TCL_ERROR) {
	const bool photoFailed = result == "not enough free memory for image buffer";
	if (result.empty()) {
	    brokenPromise(what + " failed without a message");
	} else if (!photoFailed && errorCodeText(fx.interp) == "NONE") {
	    brokenPromise(what + " failed without an errorCode: " + result);
	}
    }
    if (std::getenv("VEXFUZZ_TRACE")) {
	std::fprintf(stderr, "%s -> %d %s\n", what.c_str(), code, result.substr(0, 120).c_str());
    }
    if (text) {
	*text = result;
    }
    return code;
}

/* A Tcl script's result (the harness's own scripts, which must work). */
std::string script(seam::Fixture &fx, const std::string &text) {
    if (Tcl_EvalEx(fx.interp, text.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK) {
	brokenPromise("harness script failed: " + text + ": " + Tcl_GetStringResult(fx.interp));
    }
    return Tcl_GetStringResult(fx.interp);
}

/* Every occurrence of from in text replaced by to. */
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos;
	    at += to.size()) {
	text.replace(at, from.size(), to);
    }
    return text;
}

std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/* The facts of a kept image that shape the arguments of its subcommands. */
struct Shape {
    int width = 1, height = 1, channels = 1, depth = 1;
};

/* A region {x0 y0 x1 y1} of the image from a code: within it but for the
 * code 255, one past its edges. */
std::string region(uint8_t c, const Shape &s) {
    if (c == 255) {
	return "0 0 " + std::to_string(s.width + 1) + " " + std::to_string(s.height);
    }
    const int x0 = (c & 15) % s.width, y0 = (c >> 4) % s.height;
    const int x1 = x0 + 1 + (c * 13) % (s.width - x0), y1 = y0 + 1 + (c * 7) % (s.height - y0);
    return std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " "
	    + std::to_string(y1);
}

/* A plane word: 0 .. depth - 1, "all" where allowed, or one past. */
std::string planeWord(uint8_t code, const Shape &s, bool all) {
    const int k = code % (s.depth + 1);
    return k < s.depth ? std::to_string(k) : all ? "all" : std::to_string(k);
}

/* The bands of a map: one, three or four of the kept channels. */
std::string bandList(uint8_t code, int channels) {
    const int n = (code & 3) == 0 ? 1 : (code & 3) == 3 ? 4 : 3;
    std::string list;
    for (int i = 0; i < n; i++) {
	list += (i ? " " : "") + std::to_string(((code >> 2) + i * 3) % channels);
    }
    return list;
}

/* The options of a map from a step's bytes. */
std::vector<std::string> mapOptions(const OpenStep &st, const Shape &s) {
    std::vector<std::string> w;
    int n = 1;
    if (st.a & 1) {
	n = 2 << (st.b & 3);   /* 2, 4, 8, 16 */
	w.insert(w.end(), {"-subsample", std::to_string(n), "-average", "1"});
    }
    if (st.a & 2) {
	std::string from;
	if (st.c & 1) {
	    /* Corners on multiples of the subsample, as an overview answers. */
	    from = std::to_string(n * ((st.c >> 1) & 3) % s.width) + " "
		    + std::to_string(n * ((st.c >> 3) & 3) % s.height) + " "
		    + std::to_string(s.width) + " " + std::to_string(s.height);
	} else {
	    from = region(st.c, s);
	}
	std::istringstream in(from);
	std::string x;
	w.push_back("-from");
	while (in >> x) {
	    w.push_back(x);
	}
    }
    if (st.a & 4) {
	w.insert(w.end(), {"-range", rangeWords[(st.b >> 2) & 3]});
	if (((st.b >> 2) & 3) == 3) {
	    w.back() = "percentile";
	    w.insert(w.end(), {"1", "99"});
	}
    }
    if (st.a & 8) {
	w.insert(w.end(), {"-stretch", stretches[(st.b >> 4) & 3]});
    }
    if (st.a & 16) {
	w.insert(w.end(), {"-bands", bandList(st.c >> 2, s.channels)});
    }
    if (st.a & 32) {
	w.insert(w.end(), {"-plane", planeWord(st.b >> 6, s, false)});
    }
    if (st.a & 64) {
	w.insert(w.end(), {"-min", std::to_string(st.c % 7), "-max", std::to_string(st.b)});
    }
    if (st.a & 128) {
	w.insert(w.end(), {"-gamma", "2.2"});
    }
    return w;
}

/* The words after the image's name of a subcommand that both images
 * answer; the save folder where one is written. */
std::vector<std::string> words(const std::string &sub, const OpenStep &st, const Shape &s,
	const std::string &photo, const std::string &saveDir) {
    std::vector<std::string> w = {sub};
    auto channel = [&] {
	if (st.b & 1) {
	    w.insert(w.end(), {"-channel", std::to_string((st.b >> 1) % (s.channels + 1))});
	}
    };
    auto plane = [&](bool all) {
	if (st.b & 0x80) {
	    w.insert(w.end(), {"-plane", planeWord(st.c, s, all)});
	}
    };
    if (sub == "stats") {
	if (st.a & 1) {
	    w.insert(w.end(), {"-region", region(st.c, s)});
	}
	channel();
	plane(!(st.a & 1));
    } else if (sub == "histogram") {
	w.insert(w.end(), {"-bins", std::to_string(st.a % 20 + 1)});
	if (st.a & 0x80) {
	    w.insert(w.end(), {"-range", "0 " + std::to_string(st.c)});
	}
	channel();
	plane(true);
    } else if (sub == "percentile") {
	w.push_back(st.a == 255 ? "101" : std::to_string(st.a * 100 / 254)
		+ ((st.c & 1) ? ".5" : ""));
	channel();
	plane(true);
    } else if (sub == "value" || sub == "profile") {
	w.push_back(std::to_string(st.a % (s.width + 1)));
	w.push_back(std::to_string(st.c % (s.height + 1)));
	if (sub == "profile" && (st.b & 6)) {
	    w.insert(w.end(), {"-along", (st.b & 2) ? "planes" : "bands"});
	}
	if (sub == "profile") {
	    channel();
	}
	plane(false);
    } else if (sub == "zscale") {
	channel();
	plane(false);
    } else if (sub == "samples") {
	if (st.a & 1) {
	    w.insert(w.end(), {"-region", region(st.c, s)});
	}
	plane(false);
    } else if (sub == "save") {
	w.push_back(saveDir + "/s");
	if (st.a % 6) {
	    w.insert(w.end(), {"-header", saveKinds[st.a % 6]});
	}
	if (st.a & 0x40) {
	    w.insert(w.end(), {"-region", region(st.c, s)});
	}
	plane(true);
    } else if (sub == "project") {
	w.push_back(projectOps[st.a & 3]);
	if (st.a & 4) {
	    const int first = (st.c & 3) % s.depth;
	    w.insert(w.end(), {"-planes", std::to_string(first) + " "
		    + std::to_string(std::min(s.depth - 1, first + ((st.c >> 2) & 3)))});
	}
    } else if (sub == "map") {
	w.push_back(photo);
	std::vector<std::string> m = mapOptions(st, s);
	w.insert(w.end(), m.begin(), m.end());
    }
    return w;
}

/* The subcommands both images answer, by their operation (OP_OVERVIEWS
 * the opened image's alone), and those a pass can run. */
const char *const shared[OP_ZSCALE + 1] = {"stats", "histogram", "percentile", "value",
    "profile", "map", "", "project", "samples", "save", "zscale"};
const char *const passes[] = {"stats", "histogram", "percentile", "zscale", "samples", "save",
    "project", "map"};

/*
 * Makes an outcome comparable: a map's photo taken, a projection's
 * figures and samples in place of its name (the projection destroyed),
 * saved files' names and bytes in place of their paths (the files
 * removed), the image's name in messages replaced by "IMAGE".
 */
void settle(seam::Fixture &fx, const std::string &sub, const std::string &name,
	seam::Photo *photo, const std::string &saveDir, Outcome &out) {
    out.text = replaced(out.text, name, "IMAGE");
    if (sub == "map" && out.code == TCL_OK) {
	out.width = photo->width;
	out.height = photo->height;
	out.rgba = photo->rgba;
    }
    if (sub == "project" && out.code == TCL_OK) {
	const std::string made = out.text;
	std::string stats, samples, info;
	run(fx, {made, "stats"}, &stats);
	run(fx, {made, "samples"}, &samples);
	run(fx, {made, "info"}, &info);
	run(fx, {made, "destroy"}, nullptr);
	out.text = "stats " + stats + " info " + info + " samples " + samples;
    }
    if (sub == "save") {
	if (out.code == TCL_OK) {
	    int n = 0;
	    Tcl_Obj **items = nullptr;
	    Tcl_Obj *list = Tcl_NewStringObj(out.text.c_str(), -1);
	    Tcl_IncrRefCount(list);
	    std::string files;
	    if (Tcl_ListObjGetElements(nullptr, list, &n, &items) == TCL_OK) {
		for (int i = 0; i < n; i++) {
		    const std::string path = Tcl_GetString(items[i]);
		    files += replaced(path, saveDir, "DIR") + ":" + fileText(path) + "\n";
		}
	    }
	    Tcl_DecrRefCount(list);
	    out.text = files;
	}
	out.text = replaced(out.text, saveDir, "DIR");
	emptyFolder(saveDir);
    }
}

/* What a loaded image's subcommand gives. */
Outcome loaded(seam::Fixture &fx, const std::string &name, const std::string &sub,
	const OpenStep &st, const Shape &s, seam::Photo *photo) {
    const std::string dir = saveFolder('l');
    std::vector<std::string> w = words(sub, st, s, "pl", dir);
    w.insert(w.begin(), name);
    Outcome out;
    out.code = run(fx, w, &out.text);
    settle(fx, sub, name, photo, dir, out);
    return out;
}

/* Fails where the opened image's outcome differs from the loaded one's. */
void compare(const std::string &what, const Outcome &o, const Outcome &l) {
    if (o.code != l.code || o.text != l.text) {
	size_t at = 0;
	while (at < o.text.size() && at < l.text.size() && o.text[at] == l.text[at]) {
	    at++;
	}
	const size_t from = at > 100 ? at - 100 : 0;
	brokenPromise(what + ": the opened image gave " + std::to_string(o.code) + " (of "
		+ std::to_string(o.text.size()) + " bytes, from byte " + std::to_string(from)
		+ ") \"" + o.text.substr(from, 300) + "\", the loaded one " + std::to_string(l.code)
		+ " (of " + std::to_string(l.text.size()) + " bytes) \"" + l.text.substr(from, 300)
		+ "\"");
	return;
    }
    if (o.width != l.width || o.height != l.height || o.rgba != l.rgba) {
	size_t at = 0;
	while (at < o.rgba.size() && at < l.rgba.size() && o.rgba[at] == l.rgba[at]) {
	    at++;
	}
	brokenPromise(what + ": the opened image's photo (" + std::to_string(o.width) + "x"
		+ std::to_string(o.height) + ") differs from the loaded one's ("
		+ std::to_string(l.width) + "x" + std::to_string(l.height) + ") at pixel "
		+ std::to_string(at));
    }
}

std::string joinWords(const std::vector<std::string> &w) {
    std::string s;
    for (const std::string &x : w) {
	s += (s.empty() ? "" : " ") + x;
    }
    return s;
}

/*
 * Waits through the event loop for the callback of a pass: its status
 * (ok, error, cancelled) into *status and its value into *value. A pass
 * that does not end within PASS_SECONDS is a broken promise, as are
 * progress fractions out of order, outside 0..1, or not ending at 1 for
 * a pass that ended well.
 */
void awaitPass(seam::Fixture &fx, const std::string &what, std::string *status,
	std::string *value) {
    script(fx, "set ::vexfuzz(timer) [after " + std::to_string(PASS_SECONDS * 1000)
	    + " {lappend ::vexfuzz(done) timeout {}}]; if {![info exists ::vexfuzz(done)]} "
	    "{vwait ::vexfuzz(done)}; after cancel $::vexfuzz(timer)");
    *status = script(fx, "lindex $::vexfuzz(done) 0");
    *value = script(fx, "lindex $::vexfuzz(done) 1");
    const std::string count = script(fx, "llength $::vexfuzz(done)");
    if (*status == "timeout") {
	brokenPromise(what + " did not end within " + std::to_string(PASS_SECONDS) + " s");
    } else if (*status != "ok" && *status != "error" && *status != "cancelled") {
	brokenPromise(what + " called back with " + *status);
    } else if (count != "2") {
	brokenPromise(what + " called back with " + count + " words");
    }
    if (*status == "error" && *value != "not enough free memory for image buffer"
	    && errorCodeText(fx.interp) == "NONE") {
	brokenPromise(what + " called back an error without an errorCode: " + *value);
    }
    const std::string order = script(fx, "set last 0.0; set bad {}; "
	    "foreach f $::vexfuzz(progress) {if {![string is double -strict $f] || $f < $last "
	    "|| $f > 1.0} {set bad $f; break}; set last $f}; set bad");
    if (!order.empty()) {
	brokenPromise(what + " reported progress " + order + " out of order: "
		+ script(fx, "set ::vexfuzz(progress)"));
    }
    if (*status == "ok" && script(fx, "llength $::vexfuzz(progress)") != "0"
	    && script(fx, "expr {[lindex $::vexfuzz(progress) end] == 1.0}") != "1") {
	brokenPromise(what + " ended well with its progress short of 1: "
		+ script(fx, "set ::vexfuzz(progress)"));
    }
    script(fx, "unset -nocomplain ::vexfuzz(done); set ::vexfuzz(progress) {}");
}

/* The callbacks of a pass, appended to its words. */
void withCallbacks(std::vector<std::string> &w, bool progress) {
    w.insert(w.end(), {"-command", "lappend ::vexfuzz(done)"});
    if (progress) {
	w.insert(w.end(), {"-progress", "lappend ::vexfuzz(progress)"});
    }
}

/* One run: the file, the two images and the steps. */
struct Session {
    seam::Fixture &fx;
    std::string path;
    std::string open, load;   /* the images' names; empty where there is none */
    Shape shape;
    bool comparable = false;  /* load succeeded and the file is as it was */
    size_t size = 0;

    Session(seam::Fixture &f, const std::string &p) : fx(f), path(p) {}

    void truncate(size_t length) {
	if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0) {
	    brokenPromise("truncate " + path + ": " + std::strerror(errno));
	}
	size = length;
	comparable = false;
    }

    /* A subcommand both answer, at once. */
    void both(const std::string &sub, const OpenStep &st) {
	seam::Photo po, pl;
	openPhoto = &po;
	loadPhoto = &pl;
	const std::string dir = saveFolder('o');
	std::vector<std::string> w = words(sub, st, shape, "po", dir);
	w.insert(w.begin(), open);
	Outcome o;
	o.code = run(fx, w, &o.text);
	settle(fx, sub, open, &po, dir, o);
	if (comparable) {
	    compare(joinWords(w), o, loaded(fx, load, sub, st, shape, &pl));
	}
	openPhoto = loadPhoto = nullptr;
    }

    /* A pass with -command, waited for; cancelled, or the file cut short
     * while it runs, where the step asks; its end compared with the
     * loaded image's answer where it ended well. */
    void pass(const OpenStep &st, int mode) {
	const std::string sub = passes[st.op / OPEN_OPS % 8];
	seam::Photo po, pl;
	openPhoto = &po;
	loadPhoto = &pl;
	const std::string dir = saveFolder('o');
	std::vector<std::string> w = words(sub, st, shape, "po", dir);
	w.insert(w.begin(), open);
	withCallbacks(w, st.c & 0x40);
	const std::string what = joinWords(w);
	std::string text;
	if (run(fx, w, &text) != TCL_OK) {
	    /* Refused words: the same refusal as without -command. */
	    if (comparable) {
		Outcome o;
		o.code = TCL_ERROR;
		o.text = text;
		settle(fx, sub, open, &po, dir, o);
		compare(what, o, loaded(fx, load, sub, st, shape, &pl));
	    }
	    openPhoto = loadPhoto = nullptr;
	    return;
	}
	if (mode == OP_CANCEL) {
	    run(fx, {open, "cancel"}, nullptr);
	} else if (mode == OP_DESTROY) {
	    run(fx, {open, "destroy"}, nullptr);
	    Tcl_CmdInfo info;
	    if (Tcl_GetCommandInfo(fx.interp, open.c_str(), &info)) {
		brokenPromise("destroy during a pass left " + open);
	    }
	    open.clear();
	    /* Whatever the ended pass still queued is handled, or dropped. */
	    script(fx, "update");
	    script(fx, "unset -nocomplain ::vexfuzz(done); set ::vexfuzz(progress) {}");
	    openPhoto = loadPhoto = nullptr;
	    return;
	} else if (st.c & 0x80) {
	    truncate(size * st.a / 256);
	}
	std::string status, value;
	awaitPass(fx, what, &status, &value);
	if (comparable && status != "cancelled") {
	    Outcome o;
	    o.code = status == "ok" ? TCL_OK : TCL_ERROR;
	    o.text = value;
	    settle(fx, sub, open, &po, dir, o);
	    compare(what, o, loaded(fx, load, sub, st, shape, &pl));
	} else if (status == "ok" && sub == "project") {
	    run(fx, {value, "destroy"}, nullptr);
	} else if (sub == "save") {
	    emptyFolder(dir);
	}
	openPhoto = loadPhoto = nullptr;
    }

    /* Subcommands of the opened image alone: estimates and overviews. */
    void alone(const OpenStep &st) {
	seam::Photo po;
	openPhoto = &po;
	std::vector<std::string> w;
	if (st.op % OPEN_OPS == OP_ESTIMATE) {
	    const char *const subs[4] = {"stats", "histogram", "percentile", "zscale"};
	    w = words(subs[st.a & 3], st, shape, "po", saveFolder('o'));
	    w.insert(w.end(), {"-estimate", "1"});
	} else {
	    w = {"overviews"};
	    if (st.a & 1) {
		w.insert(w.end(), {"-plane", planeWord(st.c, shape, false)});
	    }
	    if (st.a & 2) {
		w.insert(w.end(), {"-bands", bandList(st.c >> 2, shape.channels)});
	    }
	    if (st.a & 4) {
		w.insert(w.end(), {"-build", "0"});
	    }
	}
	w.insert(w.begin(), open);
	if (st.b & 0x40) {
	    withCallbacks(w, st.b & 0x20);
	    if (run(fx, w, nullptr) == TCL_OK) {
		std::string status, value;
		awaitPass(fx, joinWords(w), &status, &value);
	    }
	} else {
	    run(fx, w, nullptr);
	}
	openPhoto = nullptr;
    }

    void step(const OpenStep &st) {
	const int op = st.op % OPEN_OPS;
	if (open.empty()) {
	    return;
	}
	switch (op) {
	case OP_OVERVIEWS:
	case OP_ESTIMATE:
	    alone(st);
	    break;
	case OP_BACKGROUND:
	case OP_CANCEL:
	case OP_DESTROY:
	    pass(st, op);
	    break;
	case OP_TRUNCATE:
	    truncate(size * ((st.a << 8) | st.b) / 65536);
	    break;
	default:
	    both(shared[op], st);
	}
    }
};

/* The shape of a kept image, from its info. */
Shape shapeOf(seam::Fixture &fx, const std::string &name) {
    Shape s;
    s.width = std::atoi(script(fx, "dict get [" + name + " info] width").c_str());
    s.height = std::atoi(script(fx, "dict get [" + name + " info] height").c_str());
    s.channels = std::atoi(script(fx, "dict get [" + name + " info] channels").c_str());
    s.depth = std::atoi(script(fx, "dict get [" + name + " info] depth").c_str());
    if (s.width < 1 || s.height < 1 || s.channels < 1 || s.depth < 1) {
	brokenPromise("info of " + name + " gave a shape of no sample");
	s = Shape();
    }
    return s;
}

} // namespace

std::string openInput(const OpenLayout &l, const std::vector<OpenStep> &steps,
	const std::string &bytes) {
    std::string s = {static_cast<char>(l.flags), static_cast<char>(l.width),
	static_cast<char>(l.height), static_cast<char>(l.channels), static_cast<char>(l.type),
	static_cast<char>(l.depth), static_cast<char>(l.skip), static_cast<char>(l.cache),
	static_cast<char>(l.nodata), static_cast<char>(l.bands), static_cast<char>(l.plane),
	static_cast<char>(l.scale)};
    s.push_back(static_cast<char>(steps.size()));
    for (const OpenStep &st : steps) {
	s += {static_cast<char>(st.op), static_cast<char>(st.a), static_cast<char>(st.b),
	    static_cast<char>(st.c)};
    }
    return s + bytes;
}

void runOpen(seam::Fixture &fx, const uint8_t *data, size_t size) {
    Cursor in(data, size);
    OpenLayout l;
    l.flags = in.u8();
    l.width = in.u8();
    l.height = in.u8();
    l.channels = in.u8();
    l.type = in.u8();
    l.depth = in.u8();
    l.skip = in.u8();
    l.cache = in.u8();
    l.nodata = in.u8();
    l.bands = in.u8();
    l.plane = in.u8();
    l.scale = in.u8();
    std::vector<OpenStep> steps(std::min<size_t>(in.u8(), MAX_STEPS));
    for (OpenStep &st : steps) {
	st.op = in.u8();
	st.a = in.u8();
	st.b = in.u8();
	st.c = in.u8();
    }
    std::string bytes = in.rest();

    /* The layout's options, and the file filled to its size (the input's
     * bytes repeated) unless the input keeps them as they are. */
    std::vector<std::string> options;
    const int depth = (l.depth & 15) % 4 + 1;
    const int channels = l.channels % 5 + 1;
    const int type = l.type % 8;
    if (!(l.flags & OPEN_HEADER)) {
	const size_t width = static_cast<size_t>(l.width % 64 + 1) << (2 * ((l.scale & 3) % 3));
	size_t height = static_cast<size_t>(l.height % 64 + 1) << (2 * (((l.scale >> 2) & 3) % 3));
	const size_t gap = l.depth >> 4, skip = l.skip;
	const size_t row = width * static_cast<size_t>(channels * typeBytes[type]);
	while (height > 1 && skip + depth * (row * height + gap) > MAX_FILE) {
	    height /= 2;
	}
	options = {"-useheader", "0", "-width", std::to_string(width), "-height",
	    std::to_string(height), "-nchan", std::to_string(channels), "-pixeltype",
	    typeNames[type], "-byteorder", (l.flags & OPEN_BIG) ? "Motorola" : "Intel",
	    "-scanorder", (l.flags & OPEN_BOTTOM_UP) ? "BottomUp" : "TopDown", "-depth",
	    std::to_string(depth), "-gap", std::to_string(gap), "-interleave",
	    interleaves[(l.flags & OPEN_INTERLEAVE) >> 3], "-skip", std::to_string(skip)};
	const size_t need = skip + depth * row * height + (depth - 1) * gap;
	if (!(l.cache & 0x80) && need <= MAX_FILE) {
	    std::string filled(need, '\0');
	    for (size_t i = 0; i < need; i++) {
		filled[i] = bytes.empty() ? static_cast<char>(i * 37 + 11) : bytes[i % bytes.size()];
	    }
	    bytes.swap(filled);
	}
    }
    if (bytes.size() > MAX_FILE) {
	bytes.resize(MAX_FILE);
    }
    if (l.flags & OPEN_NODATA) {
	options.insert(options.end(), {"-nodata", std::to_string(static_cast<int>(l.nodata) - 100)});
    }
    if (l.flags & OPEN_BANDS) {
	options.insert(options.end(), {"-bands", bandList(l.bands, channels)});
    }
    if (l.flags & OPEN_PLANE) {
	options.insert(options.end(), {"-plane", std::to_string(l.plane % (depth + 1))});
    }

    inputCount++;
    mkdir(saveFolder('o').c_str(), 0700);
    mkdir(saveFolder('l').c_str(), 0700);
    Session s(fx, folder() + "/f.raw");
    {
	std::ofstream out(s.path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	if (!out) {
	    brokenPromise("could not write " + s.path);
	    return;
	}
    }
    s.size = bytes.size();
    if (const char *keep = std::getenv("VEXFUZZ_KEEP")) {
	/* The file as written, to study a finding with a script. */
	std::ofstream(keep, std::ios::binary).write(bytes.data(),
		static_cast<std::streamsize>(bytes.size()));
    }

    vexraw::CreateInterfaceCommands(fx.interp);
    fx.resetResult();
    fx.io = seam::StreamControl();
    const vexraw::DisplayHooks saved = vexraw::displayHooks;
    vexraw::displayHooks = {findPhoto, noColor};
    script(fx, "unset -nocomplain ::vexfuzz; set ::vexfuzz(progress) {}");

    std::vector<std::string> load = {"vex::raw::load", s.path};
    load.insert(load.end(), options.begin(), options.end());
    std::vector<std::string> open = {"vex::raw::open", s.path, "-cache",
	std::to_string(l.cache % 3 + 1)};
    open.insert(open.end(), options.begin(), options.end());
    std::string loadText, openText;
    const int loadCode = run(fx, load, &loadText);
    const int openCode = run(fx, open, &openText);
    if (loadCode == TCL_OK) {
	s.load = loadText;
	s.comparable = true;
    }
    if (openCode == TCL_OK) {
	s.open = openText;
	s.shape = shapeOf(fx, s.open);
	if (s.comparable) {
	    const Shape ls = shapeOf(fx, s.load);
	    if (ls.width != s.shape.width || ls.height != s.shape.height
		    || ls.channels != s.shape.channels || ls.depth != s.shape.depth) {
		brokenPromise("the opened image's shape differs from the loaded one's");
	    }
	}
    } else if (loadCode == TCL_OK
	    && errorCodeText(fx.interp).find("COMPRESSED") == std::string::npos) {
	brokenPromise("open failed where load succeeded: " + openText);
    }
    for (const OpenStep &st : steps) {
	s.step(st);
    }
    if (!s.open.empty()) {
	run(fx, {s.open, "destroy"}, nullptr);
    }
    if (!s.load.empty()) {
	run(fx, {s.load, "destroy"}, nullptr);
    }
    script(fx, "update");
    for (char which : {'o', 'l'}) {
	emptyFolder(saveFolder(which));
	rmdir(saveFolder(which).c_str());
    }
    vexraw::displayHooks = saved;
    fx.resetResult();
}

} // namespace vexfuzz
