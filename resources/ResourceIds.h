// Resource numbers: dialog templates, controls, the icon, the window-menu command and string ids.
#pragma once

namespace res {

// Dialog templates.
constexpr int kAboutDialog = 100;
constexpr int kMainDialog = 102;
constexpr int kProgressMultipleDialog = 103;
constexpr int kProgressDialog = 104;
constexpr int kCompletionDialog = 111;
constexpr int kCompletionPartsDialog = 112;  // the same with the part files of a split target
constexpr int kScenesDialog = 113;           // the scenes of the source, with pictures, to choose from

constexpr int kAppIcon = 128;
constexpr int kAboutCommand = 16;  // the window-menu entry that opens the About box

// Controls of the main dialog.
constexpr int kSourceLine = 1000;
constexpr int kBrowseButton = 1001;
constexpr int kTargetLine = 1002;
constexpr int kSelectButton = 1003;
constexpr int kFormatGroup = 1004;
// The format radios, one group in the order of the formats (engine/TargetFormats.h).
constexpr int kKdvAvi1Radio = 1005;
constexpr int kKdvReferenceRadio = 1006;
constexpr int kKdvAvi2Radio = 1007;
constexpr int kMsdvAvi1Radio = 1008;
constexpr int kMsdvAvi2Radio = 1009;
constexpr int kFirstFormatRadio = kKdvAvi1Radio;
constexpr int kLastFormatRadio = kMsdvAvi2Radio;
// The sixth format, a DV stream without a container, in a group box of its own below the five.
constexpr int kRawDvRadio = 1021;
constexpr int kRawDvGroup = 1022;
constexpr int kTargetBox = 1010;
// One target per scene (the job's SceneSplit), beside the scenes dialog's button.
constexpr int kSplitScenesCheck = 1024;
constexpr int kTargetLabel = 1016;
constexpr int kSourceBox = 10011;

// The main dialog's "Scenes..." button, beside the format (a single source only).
constexpr int kScenesButton = 1023;

// Controls of the scenes dialog.
constexpr int kSceneList = 1060;  // a row list: picture and check box, scene, recorded, duration, timecode, damage
constexpr int kSceneStatus = 1061;
constexpr int kScenesAllButton = 1062;
constexpr int kScenesNoneButton = 1063;

// Controls of the progress dialogs.
constexpr int kProgressBar = 1003;
constexpr int kPercentText = 1004;
constexpr int kElapsedText = 1012;
constexpr int kTotalText = 1013;
constexpr int kRemainingText = 1014;
constexpr int kCountText = 1017;
constexpr int kSourcePathText = 1018;

// Controls of the completion dialog.
constexpr int kDeleteCheck = 1054;
constexpr int kResultText = 1055;
constexpr int kPartList = 1056;

// Strings.
constexpr int kStrAboutMenu = 101;
constexpr int kStrConverting = 104;
constexpr int kStrSourceNotConvertible = 105;
// What each target format is, shown in the main dialog for the format chosen (engine/TargetFormats.h).
constexpr int kStrKdvAvi1Description = 106;
constexpr int kStrKdvReferenceDescription = 107;
constexpr int kStrKdvAvi2Description = 108;
constexpr int kStrMsdvAvi1Description = 109;
constexpr int kStrMsdvAvi2Description = 110;
constexpr int kStrFirstFormatDescription = kStrKdvAvi1Description;  // the five follow in TargetFormat order
constexpr int kStrConvertFailed = 111;
constexpr int kStrConvertedOne = 112;
constexpr int kStrReplaceQuestion = 113;
constexpr int kStrKdvAvi1Radio = 114;
constexpr int kStrKdvAvi1MultipleRadio = 115;
constexpr int kStrMsdvAvi1Radio = 116;
constexpr int kStrMsdvAvi1MultipleRadio = 117;
constexpr int kStrCancelled = 118;
constexpr int kStrSpaceQuestion = 119;
// Command-line refusals. kStrCommandLineParameter and kStrCommandLineValue share one form: "%s" the parameter as given,
// then "%s" why.
constexpr int kStrCommandLineErrors = 120;
constexpr int kStrCommandLineParameter = 121;
constexpr int kStrMultipleSelected = 122;
constexpr int kStrTargetAviLabel = 123;
constexpr int kStrTargetRootLabel = 124;
constexpr int kStrSelectTargetDirectory = 125;
constexpr int kStrConvertingCount = 126;
constexpr int kStrSelectionError = 127;
constexpr int kStrSplitQuestion = 128;
constexpr int kStrUnknownFsQuestion = 129;
constexpr int kStrCommandLineValue = 130;
// The converter filter's failures (filter/ConverterFilter.h), shown after a run.
constexpr int kStrReferenceOpen = 131;
constexpr int kStrReferenceData = 132;
constexpr int kStrReferenceRead = 133;
constexpr int kStrReferenceCreate = 134;
constexpr int kStrReferenceWrite = 135;
constexpr int kStrConversionError = 136;
constexpr int kStrFirstFilterError = kStrReferenceOpen;  // the six follow to kStrConversionError
constexpr int kStrGraphError = 137;
constexpr int kStrIncomplete = 138;
constexpr int kStrDeleteQuestion = 139;
constexpr int kStrDeleteSourcesCheck = 140;
constexpr int kStrDeleteSourceCheck = 141;
constexpr int kStrConvertedAll = 142;
constexpr int kStrNotDeleted = 143;
constexpr int kStrLocateQuestion = 144;
constexpr int kStrSourceFileNotConvertible = 145;
constexpr int kStrTotalDataSize = 146;
constexpr int kStrDvFlavourRefused = 147;  // "%s": the FOURCC or DV system found
constexpr int kStrNoAudio = 148;
// Why a source cannot be converted, on the line under kStrSourceNotConvertible or kStrSourceFileNotConvertible.
constexpr int kStrWrongExtension = 149;
constexpr int kStrNotAviOrDv = 150;
constexpr int kStrAviHeadersDamaged = 151;
constexpr int kStrNoVideo = 152;
constexpr int kStrVideoNotDv = 153;  // "%s": the video's FOURCC
constexpr int kStrNoDvFrames = 154;
constexpr int kStrDvAudioUnavailable = 155;  // "%s": the decoder module and why it did not load
// Why a file being written is not the file kept, on the line under a failure.
constexpr int kStrFileRemovedByOthers = 156;
constexpr int kStrFileReplacedByOthers = 157;
constexpr int kStrFileChangedByOthers = 158;
// Under the message of a conversion that kept nothing.
constexpr int kStrNothingWritten = 159;
// A target written to the temporary directory: "%s" the directory asked for, why it was not used, the one used.
constexpr int kStrTargetFallback = 160;
// Why no source was deleted: a converted file changed after it was written.
constexpr int kStrWrittenFileChanged = 161;
// A source not deleted because its target lies in the temporary directory: "%s" the source, the directory.
constexpr int kStrSourceKept = 162;
// Why a command-line parameter was refused, after kStrCommandLineParameter or kStrCommandLineValue.
constexpr int kStrValueMissing = 163;
constexpr int kStrValueDue = 164;  // "%s": the switch whose value was expected where a switch stood
constexpr int kStrValueEmpty = 165;
constexpr int kStrGivenTwice = 166;
constexpr int kStrFormatNumber = 167;
constexpr int kStrOneTargetFile = 168;
constexpr int kStrUnknownOption = 169;
// zelmar-convert without a source.
constexpr int kStrNothingToConvert = 170;
// Under the message that ends a batch early: the sources it did not convert follow, one a line.
constexpr int kStrNotConvertedList = 171;
// The completion of a batch that converted some of its sources and went on past the others.
constexpr int kStrConvertedSome = 172;
// zelmar-convert's summary of a batch, a line per source: "%s" the source.
constexpr int kStrSummaryConverted = 173;
constexpr int kStrSummaryIncomplete = 174;
constexpr int kStrSummaryFailed = 175;
constexpr int kStrSummaryNotConverted = 176;
// zelmar-convert's list of written files did not reach standard output: "%s" the system's reason.
constexpr int kStrListNotWritten = 177;
// Reasons on the line under a failure or refusal, after the file they are about.
constexpr int kStrTargetIsSource = 178;
constexpr int kStrSegmentPathTooLong = 179;
constexpr int kStrShorterThanFrame = 180;
constexpr int kStrFrameRateDamaged = 181;
// Under a failure whose target could not go to the temporary directory either: "%s" that directory.
constexpr int kStrFallbackTried = 182;
// A tape report (report/TapeReport.h) that could not be written: "%s" its path, why.
constexpr int kStrReportNotWritten = 330;
constexpr int kStrReportNotOurs = 331;
// zelmar-convert's --report with a value it does not know, after kStrCommandLineValue.
constexpr int kStrReportKind = 332;

// Splitting a source by scene: its tape could not be read; the selection names a scene it lacks ("%s" the
// source's scene count); the main dialog's check box, and the names it shows ("%s" each name's line);
// zelmar-convert's refusals of a --scenes or --name value, after kStrCommandLineValue.
constexpr int kStrScenesUnread = 370;
constexpr int kStrNoSuchScene = 371;
constexpr int kStrSplitScenesCheck = 372;
constexpr int kStrSceneNamesLine = 373;
constexpr int kStrSceneNamesWaiting = 374;
constexpr int kStrSceneSelection = 375;
constexpr int kStrScenePattern = 376;
constexpr int kStrSceneNamesSeveral = 377;

// The main dialog's About button, beside the window menu's entry and F1.
constexpr int kAboutButton = 1020;
// The file dialogs' filters, "label|patterns|...||", with their labels in the user's language.
constexpr int kStrSourceFilter = 183;
constexpr int kStrAviFilter = 184;
// Why the window program cannot start: no display is set; the display "%s" cannot be opened.
constexpr int kStrNoDisplay = 185;
constexpr int kStrDisplayUnavailable = 186;
// The labels of the format radios that stay as they are whatever the source (kStrKdvAvi1Radio and
// kStrMsdvAvi1Radio give way to their "Multiple" forms for a source over 1 GB).
constexpr int kStrKdvReferenceRadio = 187;
constexpr int kStrKdvAvi2Radio = 188;
constexpr int kStrMsdvAvi2Radio = 189;
// Why a segment file was not read, on the line under kStrReferenceData or kStrReferenceRead after the file's
// name. "%s": byte offsets and sizes in digits, and a chunk id.
constexpr int kStrRecordOffTheChain = 191;      // the record's offset, the chunk size
constexpr int kStrRecordPastTheEnd = 192;       // the record's offset, the file's length
constexpr int kStrChunkNotAFrame = 193;         // the chunk's offset, the frame size, the id found, the length found
constexpr int kStrChunkHeaderUnreadable = 194;  // the chunk's offset
constexpr int kStrNotASegmentName = 195;
constexpr int kStrFrameNotWhole = 196;  // the frame's offset

// The damage line of a source the readers had to recover (engine/DamageText.h): its findings, "; " between
// them, each filled with digits, FOURCCs and the phrases below. A stream as a finding names it.
constexpr int kStrDamageStream = 210;
constexpr int kStrDamageVideoStream = 211;
constexpr int kStrDamageAudioStream = 212;
// A damaged stream header: "%s" the stream, then what was made of it.
constexpr int kStrDamageListMisnamed = 213;         // "%s" the id its stream list had
constexpr int kStrDamageRecoveredFromFrames = 214;  // "%s" the DV format
constexpr int kStrDamageRecoveredFromFormat = 215;  // "%s" the PCM format (217)
constexpr int kStrDamageRecoveredFromChunks = 216;
constexpr int kStrDamagePcm = 217;  // "%s" rate, bits, layout (218 to 220)
constexpr int kStrDamageMono = 218;
constexpr int kStrDamageStereo = 219;
constexpr int kStrDamageChannels = 220;
// A stream whose header could not be recovered: the stream, (221: its bytes per second), its chunks lost (225).
constexpr int kStrDamageLostUntold = 221;
constexpr int kStrDamageLostNotDv = 222;
constexpr int kStrDamageLostUntimed = 223;
constexpr int kStrDamageLostRate = 224;
constexpr int kStrDamageChunkLost = 225;  // 226 for more than one
constexpr int kStrDamageChunksLost = 226;
constexpr int kStrDamageNoStreamHeader = 227;  // "%s" its number, its chunks lost (225)
// The RIFF structure and the index.
constexpr int kStrDamageRiffWrapped = 228;
constexpr int kStrDamageRiffShort = 229;  // "%s" the byte where the zeros begin
constexpr int kStrDamageFrame = 230;      // "%s" the count; 231 for more than one
constexpr int kStrDamageFrames = 231;
constexpr int kStrDamageNoIndex = 232;       // "%s" the frames (230)
constexpr int kStrDamageIndexDamaged = 233;  // "%s" the frame where, the frames recovered (230)
constexpr int kStrDamageIndexEnds = 234;
constexpr int kStrDamageZeros = 235;       // "%s" bytes, where
constexpr int kStrDamageZeroBlocks = 236;  // "%s" blocks, bytes, where the first begins
// Frames: gaps (a second or more of dropped frames), frames of the other TV system, dropped frames.
constexpr int kStrDamageEmptyGap = 237;  // "%s" chunks, the frame where
constexpr int kStrDamageShortGap = 238;
constexpr int kStrDamageMoreGap = 239;  // "%s" the gaps after the first, their chunks; 240 for more than one
constexpr int kStrDamageMoreGaps = 240;
constexpr int kStrDamageGapAudio = 241;           // "%s" seconds, twice
constexpr int kStrDamageGapsAudio = 242;          // "%s" seconds in all
constexpr int kStrDamageOtherSystemFrame = 243;   // "%s" the system, the frame
constexpr int kStrDamageOtherSystemFrames = 244;  // "%s" the frames, the system, the first frame
constexpr int kStrDamageRepeatedFrame = 245;      // "%s" the count; 246 for more than one
constexpr int kStrDamageRepeatedFrames = 246;
constexpr int kStrDamageUnreadableChunk = 247;  // "%s" the count; 248 for more than one
constexpr int kStrDamageUnreadableChunks = 248;
// Streams the AVI splitter reads differently or leaves out.
constexpr int kStrDamageBlockSize = 249;  // "%s" the declared block size, the one used
constexpr int kStrDamageUncarried = 250;  // "%s" the stream's number, what it holds (251 to 255, or its type)
constexpr int kStrDamageAudio = 251;
constexpr int kStrDamageMp3Audio = 252;
constexpr int kStrDamageAudioFormat = 253;  // "%s" the format tag in hexadecimal
constexpr int kStrDamageVideoOf = 254;      // "%s" its compression
constexpr int kStrDamageVideo = 255;
// A raw DV stream.
constexpr int kStrDamageRawSkipped = 256;        // "%s" bytes, where
constexpr int kStrDamageRawSkippedPlaces = 257;  // "%s" bytes, places, where the first begins
constexpr int kStrDamageCutFrame = 258;          // "%s" the count; 259 for more than one
constexpr int kStrDamageCutFrames = 259;
constexpr int kStrDamageEndsInFrame = 260;  // "%s" the frame, its bytes in the file, a frame's bytes
constexpr int kStrDamageWholeFrame = 261;   // "%s" the count; 262 for more than one
constexpr int kStrDamageWholeFrames = 262;
constexpr int kStrDamagePartLost = 263;  // "%s" the whole frames read (261)
// A run made incomplete by a chunk that did not hold what its table said: "%s" the chunk's byte.
constexpr int kStrChunkContradicts = 264;
// Two findings of one damage line: the same in both languages.
constexpr int kStrFindings = 265;

// What a look at a source without converting it tells (zelmar-convert --info), a line each; "%s" as named.
constexpr int kStrInfoContainer = 300;  // the container (301 to 304)
constexpr int kStrInfoType2Avi = 301;
constexpr int kStrInfoType1Avi = 302;
constexpr int kStrInfoReferenceAvi = 303;
constexpr int kStrInfoRawDv = 304;
constexpr int kStrInfoVideo = 305;  // the FOURCC (or 306), the system, the frames, the duration
constexpr int kStrInfoNoFourcc = 306;
constexpr int kStrInfoAspect = 307;         // "4:3" or "16:9", or 308 with it
constexpr int kStrInfoAspectChanges = 308;  // the first frames' aspect
constexpr int kStrInfoAudioStream = 309;    // its number from 1, format tag, rate, bits, channels
constexpr int kStrInfoNoAudioStream = 310;
constexpr int kStrInfoRecorded = 311;  // the first and last recording date and time (or 313)
constexpr int kStrInfoTimecode = 312;  // the first and last timecode (or 313)
constexpr int kStrInfoNotRecorded = 313;
constexpr int kStrInfoScenes = 314;  // the count
constexpr int kStrInfoScene = 315;   // its index, first frame, frames, recording time, timecode
constexpr int kStrInfoDamage = 316;  // the damage line (SourceInfo::damage)
constexpr int kStrInfoNoDamage = 317;
constexpr int kStrInfoConcealed = 318;  // the count of frames
constexpr int kStrInfoAudioErrors = 319;
constexpr int kStrInfoDropped = 320;
constexpr int kStrInfoReadFailed = 321;  // the first frame that could not be read
// zelmar-convert --json without --info, after kStrCommandLineParameter.
constexpr int kStrJsonWithoutInfo = 322;
// The main dialog's lines about the source's frames: recording start and end and scenes (or
// kStrTapeUndated with the scenes), then timecode start and end (or kStrTapeNoTimecode), then
// kStrTapeDamage when frames are damaged, each on a line of its own (joined by kStrTapeLines);
// kStrTapeReading while the frames are read, kStrTapeUnreadable when they could not all be read.
constexpr int kStrTapeRecorded = 323;
constexpr int kStrTapeDamage = 324;  // frames with concealed video, with audio errors, dropped
constexpr int kStrTapeReading = 325;
constexpr int kStrTapeUnreadable = 326;
// zelmar-convert --info could not write its description to standard output: "%s" the system's reason.
constexpr int kStrInfoNotWritten = 327;
// --info's lines for a source whose frames hold no recording date, no timecode.
constexpr int kStrInfoNoRecording = 281;
constexpr int kStrInfoNoTimecode = 282;
constexpr int kStrTapeUndated = 283;   // the scenes
constexpr int kStrTapeTimecode = 284;  // timecode start and end
constexpr int kStrTapeNoTimecode = 285;
// Two texts, each on a line of its own.
constexpr int kStrTapeLines = 328;
// The scenes dialog: how many scenes are chosen ("%s" chosen, of "%s"); a scene's damage cell ("%s" its
// damaged frames); no scenes; a reading that stopped part-way.
constexpr int kStrScenesChosen = 350;
constexpr int kStrSceneDamaged = 351;
constexpr int kStrScenesNone = 352;
constexpr int kStrScenesUnreadable = 353;
// Fixity: zelmar-convert's --framemd5 and --verify.
constexpr int kStrHelpFrameMd5 = 270;  // lines of the --help text
constexpr int kStrHelpVerify = 271;
constexpr int kStrHelpFixity = 272;
constexpr int kStrVerified = 273;  // "%s" the frames, the audio bytes
constexpr int kStrVerifyFailed = 274;
constexpr int kStrVerifyFrameDiffers = 275;  // "%s" the frame's number in its file
constexpr int kStrVerifyAudioDiffers = 276;  // "%s" the frame the audio plays with
constexpr int kStrVerifyUnreadable = 277;
constexpr int kStrVerifyStreams = 278;
constexpr int kStrFrameMd5NotWritten = 279;
constexpr int kStrDigestsIncomplete = 280;
// Subtitles: zelmar-convert's --srt.
constexpr int kStrHelpSrt = 333;        // lines of the --help text
constexpr int kStrHelpSubtitles = 334;  // what becomes of them, after kStrHelpFixity
constexpr int kStrSubtitlesNotWritten = 335;
constexpr int kStrSubtitlesUndated = 336;  // "%s" the target files
// The DV stream (.dv) target: its radio and description, the group box it stands in.
constexpr int kStrRawDvRadio = 286;
constexpr int kStrRawDvDescription = 287;
constexpr int kStrRawDvGroup = 288;
// Why a source cannot become a DV stream, on the line under the failure after the source's name: its audio
// beside the frames is not the audio the frames carry. "%s" as named.
constexpr int kStrRawDvNoFrameAudio = 289;  // the audio stream's number from 1
constexpr int kStrRawDvOtherAudio = 290;    // the audio stream's number from 1, the frame where they part
// Why its audio could not be compared: "%s" the decoder module and why it did not load.
constexpr int kStrRawDvNoDecoder = 291;

}  // namespace res
