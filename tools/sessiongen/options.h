#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vantrell::sessiongen {

enum class Kit { Stereo, Quad };
enum class VideoMode { Placeholder, Real };
enum class OverviewForm { Text, Json, LongName, None };
enum class AudioFormat { Pcm8, Pcm16, Pcm24, Pcm32, Float32 };
enum class AudioSignal { Sine, Noise };

// Which kind of folder to write: plain files, or videos sealed into ".enc"
// block files with a batch.key.
enum class FolderMode { Plain, Encrypted };

struct Options {
  FolderMode mode = FolderMode::Plain;
  QString outDir;
  Kit kit = Kit::Stereo;
  QString serial;  // empty: the kit's default serial
  int parts = 2;
  double durationSeconds = 6.0;
  VideoMode video = VideoMode::Placeholder;
  std::int64_t placeholderBytes = 64;
  QSet<QString> omitRoles;
  OverviewForm overview = OverviewForm::LongName;
  bool meta = true;
  bool hidden = false;
  std::optional<std::int64_t> imuRows;  // absent: duration x rate
  double imuRateHz = 200.0;
  std::optional<double> audioSeconds;  // absent: the session duration
  AudioFormat audioFormat = AudioFormat::Pcm16;
  int audioRate = 48000;
  int audioChannels = 1;
  AudioSignal audioSignal = AudioSignal::Sine;
  std::uint64_t seed = 1;
  QString folderName;  // empty: ego_<serial>_<date>_<time>
  std::int64_t extraCount = 0;
  // Encrypted mode: where the device's private key is written (empty: next to
  // the session folder, unless privateKeyIn is given), and an existing device
  // key to use instead of a new one.
  QString keyOut;
  QString privateKeyIn;
};

// Every role this generator can write, for any kit (the names --omit accepts).
QStringList omittableRoles();

// Parses the arguments after the program name. Throws UsageError on bad input.
// Returns nullopt when --help or --version was handled (text already printed).
std::optional<Options> parseCommandLine(const QStringList& arguments);

int bitsPerSample(AudioFormat format);

}  // namespace vantrell::sessiongen
