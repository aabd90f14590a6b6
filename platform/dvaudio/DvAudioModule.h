// The DV audio and picture decoders are a shared module of their own, the only code that links FFmpeg. It
// is loaded (dlopen) the first time a DV source needs its audio or a frame's picture is asked for, so a
// run that never meets a type-1 AVI or a raw DV stream never maps FFmpeg. The module lies at a fixed place
// beside the executable file, in the build tree and in the installed package alike; neither the working
// directory nor the environment can point elsewhere.
#pragma once

#include "platform/media/DvAudioDecoder.h"
#include "platform/media/DvPictureDecoder.h"

#include <string>

class CFilterGraph;

// The module beside this process's executable file (/proc/self/exe, links resolved): the build's
// module place (lib/<multiarch>/zelmar/dvaudio.so) under the parent of that file's directory, as
// /usr/bin/zelmar-convert finds /usr/lib/<multiarch>/zelmar/dvaudio.so and build/app/zelmar-convert
// build/lib/<multiarch>/zelmar/dvaudio.so. "" when the executable file's name cannot be read.
std::string DvAudioModulePath();
// Decoders from the module at path, an absolute path. The first call that needs it loads the module;
// once loaded it stays loaded for the life of the process. A module that is missing, is no regular file
// (a FIFO, a device: never waited for), is not a loadable library, lacks the entry point or is of another
// version gives no decoder and a reason naming the path.
DvAudioDecoderFactory DvAudioModuleFactory(std::string path);
// Picture decoders from the module at path, loaded (and refused) as for DvAudioModuleFactory; a module
// without the picture decoder's entry point, one older than the picture decoder, is refused by name. The
// factory and the module's loading may be used from any thread.
DvPictureDecoderFactory DvPictureModuleFactory(std::string path);
// Type-1 DV AVIs and raw DV streams render in this graph from now on, their audio read by the module
// beside the executable, or by the module at modulePath.
void EnableDvSources(CFilterGraph& graph);
void EnableDvSources(CFilterGraph& graph, const std::string& modulePath);
