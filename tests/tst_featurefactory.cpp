// The feature factory on simulated controllers of every product and
// firmware generation, as the command-line "features" command shows it.

#include "vtncli.h"
#include "vtnsimcontroller.h"
#include "vtnsimulationlist.h"

#include <QtTest>

class TestFeatureFactory : public QObject
{
    Q_OBJECT

private:
    // Runs the command-line tool's "features" command against a simulated controller and returns a
    // map from each line's text before the first double space to the text after it. It expects the
    // simulation entry to parse into at least one configuration, because it takes the serial
    // number from the first one.
    static QHash<QString, QString> features(const QString& entry)
    {
        const VTNSimulationList::Result list = VTNSimulationList::parse(entry);
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        // The serial number selects which of the simulated controllers the command reports on.
        // Error output is collected but never read, so a failing command shows up only as missing
        // keys in the returned map.
        VTNCli::run({"vortane-lintra-cli", "--simulate", entry, "features", list.configs.first().serialNumber},
                    outStream, errStream);
        // Flushing pushes the buffered text into the string; without it the split below could see
        // only part of the output.
        outStream.flush();
        QHash<QString, QString> chosen;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
            // Splitting at the first double space keeps any single spaces inside the chosen value,
            // as in "none suits this controller".
            const int gap = line.indexOf(QLatin1String("  "));
            chosen.insert(line.left(gap), line.mid(gap + 2));
        }
        return chosen;
    }

private slots:
    void variants_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("touchParam");
        QTest::addColumn<QString>("calibration");
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("settings");

        // The exact text the command prints when no implementation fits, compared verbatim in the
        // rows below.
        const QString none = QStringLiteral("none suits this controller");
        QTest::newRow("kesto 2.0") << "2@1.030/2.000" << "VTNTouchParam" << "VTNCalibration" << none
                                   << "VTNFirmwareSettingsKesto";
        QTest::newRow("kesto 2.001") << "2@1.030/2.001" << "VTNTouchParam2" << "VTNCalibrationMultiZone"
                                     << "VTNFrameEnableCells" << "VTNFirmwareSettingsKesto";
        // The next three rows keep the second version at 2.002 and raise only the first (1.003,
        // 1.004, 1.006). Touch parameters, calibration and cells then change at different steps.
        QTest::newRow("kesto 2.002, F 1.003") << "2@1.003/2.002" << "VTNTouchParam2" << "VTNCalibration" << none
                                              << "VTNFirmwareSettingsKesto";
        QTest::newRow("kesto 2.002, F 1.004") << "2@1.004/2.002" << "VTNTouchParam22" << "VTNCalibration"
                                              << "VTNFrameEnableCells" << "VTNFirmwareSettingsKesto";
        QTest::newRow("kesto 2.002, F 1.006") << "2@1.006/2.002" << "VTNTouchParam22" << "VTNCalibrationMultiZone"
                                              << "VTNFrameEnableCells" << "VTNFirmwareSettingsKesto";
        // With the second version at 1.900, touch parameters, calibration and cells all print
        // none, but firmware settings still resolve to the Kesto variant.
        QTest::newRow("kesto 1.9") << "2@1.030/1.900" << none << none << none << "VTNFirmwareSettingsKesto";
        QTest::newRow("lumo current") << "4" << "VTNTouchParam22" << "VTNCalibrationMultiZone"
                                      << "VTNFrameEnableCells" << "VTNFirmwareSettingsKesto";
        QTest::newRow("palvo 42") << "6" << "VTNTouchParam22" << "VTNCalibrationPalvo" << "VTNFrameEnableCells"
                                  << "VTNFirmwareSettingsKesto";
        QTest::newRow("palvo 55 old line") << "8@1.004/2.000" << "VTNTouchParam" << "VTNCalibrationPalvo" << none
                                           << "VTNFirmwareSettingsKesto";
        QTest::newRow("palvo 70, 1.9") << "10@1.030/1.900" << none << "VTNCalibrationPalvo" << none
                                       << "VTNFirmwareSettingsKesto";
        QTest::newRow("twintap") << "12" << "VTNTouchParam22" << "VTNCalibrationMultiZone" << "VTNFrameEnableCells"
                                 << "VTNFirmwareSettingsKesto";
        // Only the entries built on product 32 get the Palvo touch parameters and Palvo firmware
        // settings.
        QTest::newRow("palvo 55, S 1.0") << "32@1.060/1.000" << "VTNTouchParamPalvo" << "VTNCalibrationPalvo"
                                         << "VTNFrameEnableCells" << "VTNFirmwareSettingsPalvo";
        QTest::newRow("palvo 55 current") << "32" << "VTNTouchParamPalvo" << "VTNCalibrationPalvo"
                                          << "VTNFrameEnableCells" << "VTNFirmwareSettingsPalvo";
    }

    void variants()
    {
        QFETCH(QString, entry);
        QFETCH(QString, touchParam);
        QFETCH(QString, calibration);
        QFETCH(QString, cells);
        QFETCH(QString, settings);
        // Each row checks exactly four feature names; any other lines the command prints are
        // ignored here.
        const QHash<QString, QString> chosen = features(entry);
        QCOMPARE(chosen.value("VTNTouchParam"), touchParam);
        QCOMPARE(chosen.value("VTNCalibration"), calibration);
        QCOMPARE(chosen.value("VTNFrameEnableCells"), cells);
        QCOMPARE(chosen.value("VTNFirmwareSettings"), settings);
    }

    void familyMembersAreNotFamilies()
    {
        // Names that appear as chosen values, such as VTNCalibrationPalvo, must not show up as
        // features of their own in the command's output.
        const QHash<QString, QString> chosen = features(QStringLiteral("32"));
        QVERIFY(!chosen.contains("VTNCalibrationPalvo"));
        QVERIFY(!chosen.contains("VTNTouchParam22"));
    }

    // Controllers without the foil-health test get the grid test, never none.
    void sensorTestFallsBackToTheGridTest()
    {
        const QHash<QString, QString> chosen = features(QStringLiteral("2"));
        QCOMPARE(chosen.value("VTNSensorTest"), QStringLiteral("VTNGridTest"));
        // Both the sensor test and the foil-health entry resolve to the same grid-test
        // implementation.
        QCOMPARE(chosen.value("VTNFoilHealth"), QStringLiteral("VTNGridTest"));
    }
};

QTEST_GUILESS_MAIN(TestFeatureFactory)
#include "tst_featurefactory.moc"
