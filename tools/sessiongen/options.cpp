/*
 * Turns the command line into an Options value or stops with a UsageError. parseCommandLine
 * declares the options, lets QCommandLineParser split the arguments, answers --help, checks mode
 * and OUTDIR, and then converts the values one by one. Conversion runs through the pick and
 * checked helpers, which either return an accepted value or throw, so a caller gets a fully
 * converted Options or none. Options whose absence has a meaning of its own are copied only when
 * set, while the others take their default from the parser.
 */
#include "options.h"

#include "gen_error.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vantrell::sessiongen {

namespace {

// The last line stays open because parseCommandLine appends the role list and a newline to it. The
// raw string ends at the first closing parenthesis directly followed by a double quote, so that
// pair must not appear in the text.
const QString kDescription =
    uR"(Writes a synthetic capture session folder the way a field rig does and prints
its path on stdout. Output is deterministic for a given --seed.

The folder OUTDIR/NAME is created (OUTDIR itself is created when missing); an
existing folder of that name is refused. NAME defaults to
ego_<SERIAL>_<YYYYMMDD>_<HHMMSS> with a start time derived from the seed.

Files (parts are always numbered, P = 1..--parts):
  stereo: camera_left_partP.mp4, camera_right_partP.mp4 and their
          camera_left_partP_pts.csv, camera_right_partP_pts.csv,
          calibration_camera.yaml, calibration_imu.yaml
  quad:   chC_video_partP.mp4 and chC_video_partP_pts.csv for C = 0..3,
          calibration.json
  both:   imu.csv, audio.wav, meta.json (--meta), a task overview (--overview):
            text       task_overview.txt
            json       task_overview.json
            long-name  aperego4_<TASK>_<SERIAL>_<YYYYMMDD>_<HHMMSS>_task_overview.json
  --hidden yes adds .DS_Store and ._<first video>; --count N adds
  lidar_partNNNNN.pcd frames.

Mode encrypted writes the same folder with every video sealed into an ".enc"
block file (1 MiB AES-128-GCM blocks, nonce = IV bytes 0..7 + block index) and
a batch.key holding the content key wrapped with the device's RSA-2048 public
key (RSA-OAEP, SHA-256) and each .enc file's IV. The plaintext equals the plain
folder's videos for the same --seed. The device's private key (PKCS#8 PEM) is
written to --key-out, by default OUTDIR/NAME.device-key.pem; with
--private-key an existing device key is used and nothing is written unless
--key-out is given. stdout: the folder path, then the key file path if one
was written.

Roles for --omit: )"_s;

// One accepted spelling with its result: an enumerator cast to int, or 1 and 0 for yes and no.
struct Choice {
  QString text;
  int value;
};

// The comparison is exact, case included, so "Quad" is refused for --kit. If the loop ends without
// a match, names holds every accepted spelling in table order and the error can list them, e.g.
// "expected one of stereo|quad".
int pickChoice(const QString& option, const QString& value, std::initializer_list<Choice> choices) {
  QStringList names;
  for (const Choice& choice : choices) {
    if (choice.text == value) return choice.value;
    names << choice.text;
  }
  // All three texts go into one arg() call, which fills the placeholders in a single pass. A "%1"
  // typed by the user is therefore printed as it is and not replaced.
  throw UsageError(u"--%1: expected one of %2, got \"%3\""_s.arg(option, names.join(u'|'), value));
}

bool pickYesNo(const QString& option, const QString& value) {
  return pickChoice(option, value, {{u"yes"_s, 1}, {u"no"_s, 0}}) == 1;
}

// Both bounds are inclusive. toLongLong clears ok for text that is not a whole decimal number and
// for values beyond 64 bits, so "6.5", an empty value and an overlong number all end in the same
// error. Callers that narrow the result to int rely on max to keep it within int.
std::int64_t pickInteger(const QString& option, const QString& value, std::int64_t min, std::int64_t max) {
  bool ok = false;
  const qlonglong parsed = value.toLongLong(&ok);
  if (!ok || parsed < min || parsed > max)
    throw UsageError(
        u"--%1: expected a whole number from %2 to %3, got \"%4\""_s.arg(option).arg(min).arg(max).arg(
            value));
  return parsed;
}

double pickReal(const QString& option, const QString& value, double min, double max, bool minInclusive) {
  bool ok = false;
  const double parsed = value.toDouble(&ok);
  const bool aboveMin = minInclusive ? parsed >= min : parsed > min;
  if (!ok || !std::isfinite(parsed) || !aboveMin || parsed > max)
    throw UsageError(u"--%1: expected a number %2 %3 and at most %4, got \"%5\""_s.arg(option)
                         .arg(minInclusive ? u">="_s : u">"_s)
                         .arg(min)
                         .arg(max)
                         .arg(value));
  return parsed;
}

// An empty value fails as well, since the pattern needs at least one character. "--serial=" is
// thus an error and does not fall back to the kit's default serial.
QString checkedSerial(const QString& value) {
  // The serial appears in folder and file names, where the rig only ever uses
  // letters, digits and hyphens.
  static const QRegularExpression serialPattern(u"^[A-Za-z0-9-]{1,64}$"_s);
  if (!serialPattern.match(value).hasMatch())
    throw UsageError(u"--serial: 1 to 64 letters, digits or hyphens expected, got \"%1\""_s.arg(value));
  return value;
}

QString checkedFolderName(const QString& value) {
  // A slash would make the name a path, and "." or ".." would refer to a folder that already
  // exists. QChar() is the null character, which cannot be part of a file name.
  if (value.isEmpty() || value == u"."_s || value == u".."_s || value.contains(u'/') ||
      value.contains(QChar()))
    throw UsageError(u"--folder-name: a single folder name expected, got \"%1\""_s.arg(value));
  return value;
}

// Duplicates collapse in the set. Roles are checked against the names of both kits, so omitting
// video_ch0 from a stereo session is accepted and simply matches no planned file.
QSet<QString> checkedRoles(const QString& value) {
  const QStringList known = omittableRoles();
  QSet<QString> roles;
  // Empty parts are skipped before trimming: "imu,,audio" gives two roles, but in "imu, ,audio"
  // the blank part trims to an empty name and is refused as unknown.
  for (const QString& part : value.split(u',', Qt::SkipEmptyParts)) {
    const QString role = part.trimmed();
    if (!known.contains(role))
      throw UsageError(u"--omit: unknown role \"%1\" (known: %2)"_s.arg(role, known.join(u',')));
    roles.insert(role);
  }
  return roles;
}

}  // namespace

// These names must stay equal to the roles planSession assigns, where the video roles are built
// from the camera names plus "_pts" for the timestamp tables. A role missing here cannot be
// omitted, and a name that only exists here has no effect.
QStringList omittableRoles() {
  QStringList roles{u"video_left"_s, u"video_right"_s, u"video_left_pts"_s, u"video_right_pts"_s};
  for (int channel = 0; channel < 4; ++channel) roles << u"video_ch%1"_s.arg(channel);
  for (int channel = 0; channel < 4; ++channel) roles << u"video_ch%1_pts"_s.arg(channel);
  roles << u"imu"_s << u"audio"_s << u"meta"_s << u"calibration"_s << u"calibration_camera"_s
        << u"calibration_imu"_s << u"lidar"_s;
  return roles;
}

int bitsPerSample(AudioFormat format) {
  switch (format) {
    case AudioFormat::Pcm8:
      return 8;
    case AudioFormat::Pcm16:
      return 16;
    case AudioFormat::Pcm24:
      return 24;
    case AudioFormat::Pcm32:
    case AudioFormat::Float32:
      return 32;
  }
  // Reached only by a value outside the enumerators. The switch has no default label, so compilers
  // can warn when a new format is added without a case.
  return 16;
}

// The list must still contain the program name as its first entry, because
// QCommandLineParser::parse skips that entry. An empty result means that the help was printed and
// there is nothing to generate.
std::optional<Options> parseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // Building the list from omittableRoles keeps the help in step with what --omit accepts.
  parser.setApplicationDescription(kDescription + omittableRoles().join(u',') + u"\n"_s);
  // Makes "-kit quad" mean the same as "--kit quad"; by default Qt would read the letters after a
  // single dash as separate short options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({u"h"_s, u"help"_s}, u"Show this help."_s);
  parser.addOption(help);
  parser.addPositionalArgument(u"mode"_s,
                               u"plain: an unencrypted folder; encrypted: sealed videos + batch.key."_s,
                               u"plain|encrypted"_s);
  parser.addPositionalArgument(u"outdir"_s, u"Folder in which the session folder is created."_s, u"OUTDIR"_s);

  // Registers an option and returns it, so the code below asks for values by object and not by a
  // repeated name. A default given here overrides the member initialiser in Options, because the
  // parsed value is assigned later; keep both and the bracketed help text equal. Without a
  // default, isSet tells whether the user gave the option.
  auto valueOption = [&parser](const QString& name, const QString& description, const QString& valueName,
                               const QString& defaultValue = {}) {
    QCommandLineOption option(name, description, valueName, defaultValue);
    parser.addOption(option);
    return option;
  };
  const auto kit = valueOption(u"kit"_s, u"Camera kit [stereo]."_s, u"stereo|quad"_s, u"stereo"_s);
  const auto serial =
      valueOption(u"serial"_s, u"Device serial [VS24A0137 stereo, VQ24B0042 quad]."_s, u"SN"_s);
  const auto parts = valueOption(u"parts"_s, u"Video parts per camera, 1..999 [2]."_s, u"N"_s, u"2"_s);
  const auto duration = valueOption(u"duration-s"_s, u"Session length in seconds [6]."_s, u"S"_s, u"6"_s);
  const auto video =
      valueOption(u"video"_s, u"real: H.264 MP4 through ffmpeg; placeholder: tiny bytes [placeholder]."_s,
                  u"real|placeholder"_s, u"placeholder"_s);
  const auto videoBytes =
      valueOption(u"video-bytes"_s, u"Size of each placeholder video file in bytes [64]."_s, u"N"_s, u"64"_s);
  const auto omit = valueOption(u"omit"_s, u"Leave out the files of these roles."_s, u"ROLE,..."_s);
  const auto overview = valueOption(u"overview"_s, u"Task overview file form [long-name]."_s,
                                    u"text|json|long-name|none"_s, u"long-name"_s);
  const auto meta = valueOption(u"meta"_s, u"Write meta.json [yes]."_s, u"yes|no"_s, u"yes"_s);
  const auto hidden = valueOption(u"hidden"_s, u"Add hidden dot files [no]."_s, u"yes|no"_s, u"no"_s);
  const auto imuRows = valueOption(u"imu-rows"_s, u"IMU data rows [duration x rate]."_s, u"N"_s);
  const auto imuRate = valueOption(u"imu-rate"_s, u"IMU sample rate [200]."_s, u"HZ"_s, u"200"_s);
  const auto audioSeconds = valueOption(u"audio-seconds"_s, u"Audio length [duration]."_s, u"S"_s);
  const auto audioFormat = valueOption(u"audio-format"_s, u"WAV sample encoding [pcm16]."_s,
                                       u"pcm16|pcm24|pcm32|float32|pcm8"_s, u"pcm16"_s);
  const auto audioRate = valueOption(u"audio-rate"_s, u"WAV sample rate [48000]."_s, u"HZ"_s, u"48000"_s);
  const auto audioChannels = valueOption(u"audio-channels"_s, u"WAV channels, 1..8 [1]."_s, u"N"_s, u"1"_s);
  const auto audioSignal =
      valueOption(u"audio-signal"_s, u"WAV content [sine]."_s, u"sine|noise"_s, u"sine"_s);
  const auto seed = valueOption(u"seed"_s, u"Seed of all generated content [1]."_s, u"N"_s, u"1"_s);
  const auto folderName = valueOption(
      u"folder-name"_s, u"Name of the session folder [ego_<SERIAL>_<YYYYMMDD>_<HHMMSS>]."_s, u"NAME"_s);
  const auto count =
      valueOption(u"count"_s, u"Add N small extra files (lidar frames, role lidar), for scan benchmarks."_s,
                  u"N"_s, u"0"_s);
  const auto keyOut = valueOption(
      u"key-out"_s, u"encrypted: write the device private key here [OUTDIR/NAME.device-key.pem]."_s,
      u"FILE.pem"_s);
  const auto privateKey =
      valueOption(u"private-key"_s,
                  u"encrypted: use this RSA-2048 device private key instead of a new one."_s, u"FILE.pem"_s);

  // parse() reports errors to the caller, whereas process() would print them and exit; this way
  // they leave as UsageError like the rest.
  if (!parser.parse(arguments)) throw UsageError(parser.errorText());
  // Handled before the positional checks, so --help works without a mode and OUTDIR. An unknown
  // option next to it still fails first, in parse().
  if (parser.isSet(help)) {
    QTextStream(stdout) << parser.helpText();
    return std::nullopt;
  }

  const QStringList positional = parser.positionalArguments();
  if (positional.size() != 2) throw UsageError(u"expected: plain|encrypted OUTDIR [options]"_s);
  if (positional[0] != u"plain"_s && positional[0] != u"encrypted"_s)
    throw UsageError(u"unknown mode \"%1\" (known: plain, encrypted)"_s.arg(positional[0]));
  if (positional[1].isEmpty()) throw UsageError(u"OUTDIR must not be empty"_s);

  Options options;
  options.mode = positional[0] == u"encrypted"_s ? FolderMode::Encrypted : FolderMode::Plain;
  if (options.mode == FolderMode::Plain && (parser.isSet(keyOut) || parser.isSet(privateKey)))
    throw UsageError(u"--key-out and --private-key belong to mode encrypted"_s);
  options.keyOut = parser.value(keyOut);
  options.privateKeyIn = parser.value(privateKey);
  // In Options an empty path means "not given". An explicit "--key-out=" would silently select the
  // default behaviour, so it is refused here.
  if ((parser.isSet(keyOut) && options.keyOut.isEmpty()) ||
      (parser.isSet(privateKey) && options.privateKeyIn.isEmpty()))
    throw UsageError(u"--key-out and --private-key need a file name"_s);
  options.outDir = positional[1];
  // pickChoice works with plain ints to serve all enums; the cast restores the type, and only
  // enumerators from the table can arrive.
  options.kit = static_cast<Kit>(pickChoice(u"kit"_s, parser.value(kit),
                                            {{u"stereo"_s, int(Kit::Stereo)}, {u"quad"_s, int(Kit::Quad)}}));
  if (parser.isSet(serial)) options.serial = checkedSerial(parser.value(serial));
  // The lower bound matters beyond the help text: sessionFacts divides the duration by this
  // number.
  options.parts = int(pickInteger(u"parts"_s, parser.value(parts), 1, 999));
  options.durationSeconds = pickReal(u"duration-s"_s, parser.value(duration), 0, 86400, false);
  options.video = static_cast<VideoMode>(
      pickChoice(u"video"_s, parser.value(video),
                 {{u"real"_s, int(VideoMode::Real)}, {u"placeholder"_s, int(VideoMode::Placeholder)}}));
  // The upper bound is 2^34 bytes, i.e. 16 GiB per file. Zero is allowed here and gives an empty
  // placeholder, which the next check refuses for encrypted folders.
  options.placeholderBytes =
      pickInteger(u"video-bytes"_s, parser.value(videoBytes), 0, std::int64_t(1) << 34);
  if (options.mode == FolderMode::Encrypted && options.video == VideoMode::Placeholder &&
      options.placeholderBytes == 0)
    throw UsageError(u"--video-bytes: an encrypted video needs at least 1 byte"_s);
  if (parser.isSet(omit)) options.omitRoles = checkedRoles(parser.value(omit));
  options.overview = static_cast<OverviewForm>(pickChoice(u"overview"_s, parser.value(overview),
                                                          {{u"text"_s, int(OverviewForm::Text)},
                                                           {u"json"_s, int(OverviewForm::Json)},
                                                           {u"long-name"_s, int(OverviewForm::LongName)},
                                                           {u"none"_s, int(OverviewForm::None)}}));
  options.meta = pickYesNo(u"meta"_s, parser.value(meta));
  options.hidden = pickYesNo(u"hidden"_s, parser.value(hidden));
  // Left unset unless given, so that an explicit 0 asks for no data rows while absence means
  // duration times rate.
  if (parser.isSet(imuRows))
    options.imuRows = pickInteger(u"imu-rows"_s, parser.value(imuRows), 0, 100'000'000);
  options.imuRateHz = pickReal(u"imu-rate"_s, parser.value(imuRate), 0, 1'000'000, false);
  // Zero is a valid length here, unlike for the session duration, and differs from leaving the
  // option out.
  if (parser.isSet(audioSeconds))
    options.audioSeconds = pickReal(u"audio-seconds"_s, parser.value(audioSeconds), 0, 86400, true);
  options.audioFormat = static_cast<AudioFormat>(pickChoice(u"audio-format"_s, parser.value(audioFormat),
                                                            {{u"pcm8"_s, int(AudioFormat::Pcm8)},
                                                             {u"pcm16"_s, int(AudioFormat::Pcm16)},
                                                             {u"pcm24"_s, int(AudioFormat::Pcm24)},
                                                             {u"pcm32"_s, int(AudioFormat::Pcm32)},
                                                             {u"float32"_s, int(AudioFormat::Float32)}}));
  options.audioRate = int(pickInteger(u"audio-rate"_s, parser.value(audioRate), 1, 768000));
  options.audioChannels = int(pickInteger(u"audio-channels"_s, parser.value(audioChannels), 1, 8));
  options.audioSignal = static_cast<AudioSignal>(
      pickChoice(u"audio-signal"_s, parser.value(audioSignal),
                 {{u"sine"_s, int(AudioSignal::Sine)}, {u"noise"_s, int(AudioSignal::Noise)}}));
  {
    // Parsed as unsigned to cover the full 64-bit seed range; pickInteger is signed and would end
    // at 2^63 - 1.
    bool ok = false;
    options.seed = parser.value(seed).toULongLong(&ok);
    if (!ok) throw UsageError(u"--seed: expected a whole number >= 0, got \"%1\""_s.arg(parser.value(seed)));
  }
  if (parser.isSet(folderName)) options.folderName = checkedFolderName(parser.value(folderName));
  // Counts up to this limit have at most seven digits, and planSession widens the frame numbers to
  // match.
  options.extraCount = pickInteger(u"count"_s, parser.value(count), 0, 1'000'000);
  return options;
}

}  // namespace vantrell::sessiongen
