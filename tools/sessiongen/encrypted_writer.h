#pragma once

#include "device_key.h"
#include "folder_writer.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace vantrell::sessiongen {

// Seals every ".enc" file (hidden ones excepted) into AES-128-GCM blocks of
// 1 MiB plaintext, with one random content key for the batch and one random IV
// per file, and finally writes batch.key: the signature, the content key wrapped
// with the device's public key, and the register of sealed files with their IVs.
// Every other file is stored unchanged.
class EncryptedFolderWriter : public FolderWriter {
 public:
  EncryptedFolderWriter(const QString& folder, const DeviceKeyPair& device);
  ~EncryptedFolderWriter() override;

  std::unique_ptr<FileSink> create(const QString& name) override;
  QString stagingPath(const QString& name) override;
  void adoptStaged(const QString& name) override;
  void finish() override;

  // Whether a file of this name is sealed.
  static bool isSealed(const QString& name);

 private:
  struct Record {
    QString name;
    QByteArray iv;
  };
  QByteArray newIv();

  QString _folder;
  PlainFolderWriter _plain;
  const DeviceKeyPair& _device;
  QByteArray _contentKey;
  QList<Record> _records;
  QSet<QByteArray> _ivPrefixes;
};

}  // namespace vantrell::sessiongen
