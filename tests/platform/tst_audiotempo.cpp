#include "PlayerMedia.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "platform/AudioTempo.h"
#include "viewmodels/VideoPlayerViewModel.h"

#include <QMediaPlayer>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTest>
#include <gst/gst.h>

#include <cmath>
#include <memory>

namespace {

// The model's native player, as the media library makes it.
QMediaPlayer* mediaPlayer(const VideoPlayerViewModel& model) {
    return qobject_cast<QMediaPlayer*>(model.avPlayer());
}

constexpr int kMediaTimeout = 30000;
constexpr double kTone = 440.0;
constexpr float kHysteresis = 0.002f;
constexpr double kSettleSeconds = 0.2;
const char* const kSampleCaps = "audio/x-raw,format=F32LE,layout=interleaved,channels=1";

// What an audio sink would play of a tone. A sink plays the samples of a segment at the
// sample rate times the segment's rate (an audio sink resamples a faster segment, which is
// what raises the pitch), so the heard frequency is the tone's cycles (upward zero crossings)
// over that playing time. A new segment (a seek, a new rate) starts the count again.
class Heard {
public:
    void add(GstSample* sample) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        const GstSegment* segment = gst_sample_get_segment(sample);
        GstCaps* caps = gst_sample_get_caps(sample);
        int sampleRate = 0;
        if (!buffer || !segment || !caps || gst_caps_is_empty(caps) ||
            !gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &sampleRate) ||
            sampleRate <= 0)
            return;
        QMutexLocker lock(&m_mutex);
        if (!m_segment || !gst_segment_is_equal(m_segment.get(), segment)) {
            m_segment.reset(gst_segment_copy(segment));
            ++m_segments;
            m_cycles = 0;
            m_samples = 0;
            m_settled = 0;
            m_low = false;
        }
        m_sampleRate = sampleRate;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        const auto* values = reinterpret_cast<const float*>(map.data);
        const gsize count = map.size / sizeof(float);
        // The first moments of a segment are left out (a decoder's first frames may be
        // near-silence), and a little hysteresis keeps noise from counting as cycles; the
        // test tones are far louder.
        gsize i = 0;
        if (m_settled < kSettleSeconds * sampleRate) {
            const gsize skip = std::min<gsize>(count, kSettleSeconds * sampleRate - m_settled);
            m_settled += skip;
            i = skip;
        }
        m_samples += count - i;
        for (; i < count; ++i) {
            if (values[i] <= -kHysteresis) {
                m_low = true;
            } else if (values[i] >= kHysteresis && m_low) {
                ++m_cycles;
                m_low = false;
            }
        }
        gst_buffer_unmap(buffer, &map);
        if (m_path.isEmpty())
            m_path = m_pathOfSink;
    }
    // Seconds of playing in the current segment.
    double seconds() const {
        QMutexLocker lock(&m_mutex);
        if (!m_segment || m_sampleRate <= 0 || m_segment->rate == 0)
            return 0;
        return double(m_samples) / m_sampleRate / std::abs(m_segment->rate);
    }
    double frequency() const {
        const double s = seconds();
        QMutexLocker lock(&m_mutex);
        return s > 0 ? m_cycles / s : 0;
    }
    QString summary() const {
        QMutexLocker lock(&m_mutex);
        return QStringLiteral("%1 cycles in %2 samples, segment %3")
            .arg(m_cycles)
            .arg(m_samples)
            .arg(m_segments);
    }
    // The rate the segment was asked to play at (scaletempo has applied it already).
    double segmentRate() const {
        QMutexLocker lock(&m_mutex);
        return m_segment ? m_segment->rate * m_segment->applied_rate : 0;
    }
    // The type names from the sink up to the top of its pipeline, as seen at the first sample.
    QStringList path() const {
        QMutexLocker lock(&m_mutex);
        return m_path;
    }
    void notePath(GstElement* sink) {
        QStringList names;
        for (GstObject* o = gst_object_get_parent(GST_OBJECT(sink)); o;) {
            names << QString::fromLatin1(G_OBJECT_TYPE_NAME(o));
            GstObject* up = gst_object_get_parent(o);
            gst_object_unref(o);
            o = up;
        }
        QMutexLocker lock(&m_mutex);
        if (m_pathOfSink.isEmpty())
            m_pathOfSink = names;
    }

private:
    struct SegmentFree {
        void operator()(GstSegment* s) const { gst_segment_free(s); }
    };
    mutable QMutex m_mutex;
    std::unique_ptr<GstSegment, SegmentFree> m_segment;
    double m_cycles = 0;
    quint64 m_samples = 0;
    double m_settled = 0;
    int m_segments = 0;
    int m_sampleRate = 0;
    bool m_low = false;
    QStringList m_pathOfSink;
    QStringList m_path;
};

using HeardRef = std::shared_ptr<Heard>;

GstFlowReturn onNewSample(GstElement* sink, gpointer data) {
    Heard* heard = static_cast<HeardRef*>(data)->get();
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (!sample)
        return GST_FLOW_EOS;
    heard->notePath(sink);
    heard->add(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// An appsink taking mono float samples into `heard`, which it keeps alive as long as it lives;
// `sync` paces it by the clock as a sound card would be.
GstElement* makeAppSink(const HeardRef& heard, bool sync) {
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!sink)
        return nullptr;
    GstCaps* caps = gst_caps_from_string(kSampleCaps);
    g_object_set(sink, "caps", caps, "sync", sync ? TRUE : FALSE, "emit-signals", TRUE, nullptr);
    gst_caps_unref(caps);
    g_signal_connect_data(
        sink, "new-sample", G_CALLBACK(onNewSample), new HeardRef(heard),
        [](gpointer data, GClosure*) { delete static_cast<HeardRef*>(data); }, GConnectFlags(0));
    return sink;
}

// Whether a direct child of `bin` was made by the factory `name`.
bool hasChildOfFactory(GstElement* bin, const char* name) {
    bool found = false;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElement* child = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(child);
        found = factory && g_strcmp0(GST_OBJECT_NAME(factory), name) == 0;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

struct PipelineFree {
    void operator()(GstElement* p) const {
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
    }
};
using Pipeline = std::unique_ptr<GstElement, PipelineFree>;

// Waits for the end of the stream or an error (bounded); the error's text, empty at the end.
QString runToEnd(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    QString error = QStringLiteral("no end of stream");
    for (int i = 0; i < 1000; ++i) {
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 30 * GST_SECOND,
            GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE));
        if (!message)
            break;
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(message, &e, nullptr);
            error = QString::fromUtf8(e ? e->message : "error");
            g_clear_error(&e);
        } else if (type == GST_MESSAGE_EOS) {
            error.clear();
        }
        gst_message_unref(message);
        if (type != GST_MESSAGE_ASYNC_DONE)
            break;
    }
    gst_object_unref(bus);
    return error;
}

} // namespace

class TestAudioTempo : public QObject {
    Q_OBJECT

    TempHome m_home;
    QTemporaryDir m_media;
    std::unique_ptr<StandinServer> m_server;

    // A 440 Hz tone played at `rate` (a seek with that rate) into `tail`, which ends in an
    // appsink feeding `heard`. Two seconds of the tone are played.
    void playTone(GstElement* tail, double rate) {
        Pipeline pipeline(gst_pipeline_new(nullptr));
        GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
        GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
        QVERIFY(source && caps && tail);
        g_object_set(source, "wave", 0 /* sine */, "freq", kTone, "samplesperbuffer", 1024,
                     nullptr);
        GstCaps* raw = gst_caps_from_string(
            "audio/x-raw,format=F32LE,layout=interleaved,channels=1,rate=44100");
        g_object_set(caps, "caps", raw, nullptr);
        gst_caps_unref(raw);
        gst_bin_add_many(GST_BIN(pipeline.get()), source, caps, tail, nullptr);
        QVERIFY(gst_element_link_many(source, caps, tail, nullptr));
        QVERIFY(gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) !=
                GST_STATE_CHANGE_FAILURE);
        QVERIFY(gst_element_get_state(pipeline.get(), nullptr, nullptr, 30 * GST_SECOND) ==
                GST_STATE_CHANGE_SUCCESS);
        QVERIFY(gst_element_seek(pipeline.get(), rate, GST_FORMAT_TIME,
                                 GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_SET, 2 * GST_SECOND));
        QVERIFY(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) !=
                GST_STATE_CHANGE_FAILURE);
        QCOMPARE(runToEnd(pipeline.get()), QString());
    }

private slots:
    void initTestCase() {
        gst_init(nullptr, nullptr);
        QVERIFY(AudioTempo::install());
        QVERIFY(m_media.isValid());
        QVERIFY2(PlayerMedia::make(m_media.path()), "ffmpeg could not make the fixtures");
        m_server = std::make_unique<StandinServer>();
        m_server->setMediaDir(m_media.path());
        QVERIFY(m_server->listen());
    }
    void cleanup() { AudioTempo::setRealSinkForTesting({}); }

    // The tone keeps its pitch through the bin at every rate; played straight into the sink
    // its pitch follows the rate (what the bin is there to prevent).
    void toneKeepsPitch_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("throughBin");
        QTest::addColumn<double>("expected");
        for (double rate : {0.5, 1.0, 1.5, 2.0}) {
            const QByteArray r = QByteArray::number(rate);
            QTest::newRow("bin " + r) << rate << true << kTone;
            QTest::newRow("plain " + r) << rate << false << kTone * rate;
        }
    }
    void toneKeepsPitch() {
        QFETCH(double, rate);
        QFETCH(bool, throughBin);
        QFETCH(double, expected);
        const auto heard = std::make_shared<Heard>();
        GstElement* sink = makeAppSink(heard, false);
        GstElement* tail = nullptr;
        if (throughBin) {
            tail = AudioTempo::makeSink(sink);
        } else {
            // The same path without the bin: a conversion into the same sink.
            tail = gst_bin_new(nullptr);
            GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
            gst_bin_add_many(GST_BIN(tail), convert, sink, nullptr);
            QVERIFY(gst_element_link(convert, sink));
            GstPad* pad = gst_element_get_static_pad(convert, "sink");
            gst_element_add_pad(tail, gst_ghost_pad_new("sink", pad));
            gst_object_unref(pad);
        }
        playTone(tail, rate);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(heard->seconds() > 0.4, qPrintable(QString::number(heard->seconds())));
        QVERIFY2(std::abs(heard->frequency() - expected) < expected * 0.03,
                 qPrintable(QStringLiteral("heard %1 Hz, expected %2 Hz")
                                .arg(heard->frequency())
                                .arg(expected)));
    }

    // autoaudiosink, which the player uses when no sound server answers, picks the bin, and
    // the bin's own choice of sink skips itself (with no sound device, a fake sink).
    void autoaudiosinkPicksTheBin() {
        GstElement* autoSink = gst_element_factory_make("autoaudiosink", nullptr);
        QVERIFY(autoSink);
        gst_object_ref_sink(autoSink);
        QVERIFY(gst_element_set_state(autoSink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE);
        const bool picked = hasChildOfFactory(autoSink, "tempoaudiosink");
        GstElement* inner = nullptr;
        GstIterator* it = gst_bin_iterate_sinks(GST_BIN(autoSink));
        GValue item = G_VALUE_INIT;
        if (gst_iterator_next(it, &item) == GST_ITERATOR_OK)
            inner = GST_ELEMENT(gst_object_ref(g_value_get_object(&item)));
        g_value_unset(&item);
        gst_iterator_free(it);
        QStringList innerSinks;
        if (inner) {
            GstIterator* sinks = gst_bin_iterate_sinks(GST_BIN(inner));
            GValue s = G_VALUE_INIT;
            while (gst_iterator_next(sinks, &s) == GST_ITERATOR_OK) {
                GstElementFactory* f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&s)));
                innerSinks << QString::fromLatin1(f ? GST_OBJECT_NAME(f) : "?");
                g_value_reset(&s);
            }
            g_value_unset(&s);
            gst_iterator_free(sinks);
            gst_object_unref(inner);
        }
        gst_element_set_state(autoSink, GST_STATE_NULL);
        gst_object_unref(autoSink);
        QVERIFY(picked);
        QCOMPARE(innerSinks.size(), 1);
        QVERIFY2(!innerSinks.contains(QStringLiteral("tempoaudiosink")),
                 qPrintable(innerSinks.join(u',')));
    }

    // The lesson player at 2x: its audio goes through the bin inside the player's own
    // pipeline, the tone keeps its pitch, and the lesson plays on; also when the speed is
    // chosen while it plays.
    void playerKeepsPitch_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("rateBeforeStart");
        QTest::newRow("mp4, speed chosen before") << QStringLiteral("clip.mp4") << true;
        QTest::newRow("mp4, speed changed while playing") << QStringLiteral("clip.mp4") << false;
        QTest::newRow("hls, speed chosen before") << QStringLiteral("clip/index.m3u8") << true;
        QTest::newRow("hls, speed changed while playing")
            << QStringLiteral("clip/index.m3u8") << false;
    }
    void playerKeepsPitch() {
        QFETCH(QString, path);
        QFETCH(bool, rateBeforeStart);
        const auto heard = std::make_shared<Heard>();
        AudioTempo::setRealSinkForTesting([heard] { return makeAppSink(heard, true); });
        VideoPlayerViewModel model;
        if (rateBeforeStart)
            model.setPlaybackSpeed(2.0f);
        model.loadVideo(VideoSourceType::onlineAVPlayer(
            QUrl(m_server->baseUrl() + QStringLiteral("/media/") + path)));
        QVERIFY(mediaPlayer(model));
        if (!rateBeforeStart) {
            QTRY_VERIFY_WITH_TIMEOUT(mediaPlayer(model)->position() > 500, kMediaTimeout);
            model.setPlaybackSpeed(2.0f);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(heard->segmentRate() == 2.0 && heard->seconds() > 1.0,
                                  qPrintable(QStringLiteral("rate %1, %2 s, position %3 ms")
                                                 .arg(heard->segmentRate())
                                                 .arg(heard->seconds())
                                                 .arg(mediaPlayer(model)->position())),
                                  kMediaTimeout);
        QVERIFY2(std::abs(heard->frequency() - kTone) < kTone * 0.03,
                 qPrintable(QStringLiteral("heard %1 Hz (%2)")
                                .arg(heard->frequency())
                                .arg(heard->summary())));
        QTRY_VERIFY_WITH_TIMEOUT(mediaPlayer(model)->position() > 1000, kMediaTimeout);
        QVERIFY(!model.hasError());
        QCOMPARE(mediaPlayer(model)->playbackRate(), 2.0);
        const QStringList parents = heard->path();
        QVERIFY2(parents.size() >= 2 && parents.first().startsWith(QStringLiteral("QuorvelTempo")) &&
                     parents.last() == QStringLiteral("GstPipeline"),
                 qPrintable(parents.join(u',')));
        model.cleanupPlayer();
    }

    // With the sink the bin finds itself (a fake one under a virtual display), the lesson
    // plays at 2x to its end.
    void playerPlaysWithChosenSink() {
        VideoPlayerViewModel model;
        model.setPlaybackSpeed(2.0f);
        model.loadVideo(VideoSourceType::onlineAVPlayer(
            QUrl::fromLocalFile(m_media.filePath(QStringLiteral("clip.mp4")))));
        QTRY_VERIFY_WITH_TIMEOUT(mediaPlayer(model)->position() > 1000, kMediaTimeout);
        QVERIFY(AudioTempo::liveSinks() >= 1);
        QTRY_COMPARE_WITH_TIMEOUT(mediaPlayer(model)->mediaStatus(), QMediaPlayer::EndOfMedia,
                                  kMediaTimeout);
        QVERIFY(!model.hasError());
    }
};

QTEST_MAIN(TestAudioTempo)
#include "tst_audiotempo.moc"
