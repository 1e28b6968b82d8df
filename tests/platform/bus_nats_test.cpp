#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <mutex>
#include <thread>

#include "platform/task/vela_error.h"
#include "platform/testkit/testkit.h"
#include "tests/platform/bus_engine.h"
#include "tests/platform/bus_member.h"

using vela::BusOptions;
using vela::BusResult;

namespace {

constexpr CProcID kServer(101, 1);
constexpr CProcID kClient(3003, 7);

VelaMsgPtr MakeFrame(CProcID src, CProcID dst, std::uint32_t sn, const std::string& payload = "",
                     std::uint8_t kind = VELA_KIND_COMMAND) {
  testkit::Request request;
  request.srcProcId = src.Number();
  request.srcHandle = src.Handle();
  request.kind = kind;
  request.sn = sn;
  request.payload = payload;
  VelaMsgPtr frame = testkit::MakeFrame(request);
  frame->dstProcId = dst.Number();
  frame->dstHandle = dst.Handle();
  return frame;
}

BusResult SendPatiently(BusMember& from, const VelaCmdMSG& frame) {
  BusResult sent = BusResult::full;
  while ((sent = from->Send(frame)) == BusResult::full) std::this_thread::yield();
  return sent;
}

template <class Condition>
void AwaitThat(const Condition& condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  EXPECT_TRUE(condition());
}

sockaddr_in Loopback(int port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port);
  EXPECT_EQ(0, connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  return fd;
}

// Stands between the processes and the engine: sees every byte, and can cut all connections.
class Relay {
 public:
  explicit Relay(int target) : m_target(target), m_listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    EXPECT_EQ(0, bind(m_listener, reinterpret_cast<sockaddr*>(&address), size));
    EXPECT_EQ(0, listen(m_listener, 16));
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~Relay() {
    shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    close(m_listener);
  }
  void Cut() {
    const std::lock_guard lock(m_lock);
    for (const pollfd& end : m_ends) shutdown(end.fd, SHUT_RDWR);
  }
  bool Saw(const std::string& text) {
    const std::lock_guard lock(m_lock);
    return m_seen.find(text) != std::string::npos;
  }
  int port = 0;

 private:
  void Run() {
    std::vector<pollfd> ends = {{m_listener, POLLIN, 0}};  // then pairs: a process, the engine
    for (bool open = true; open;) {
      poll(ends.data(), ends.size(), -1);
      for (std::size_t i = 1; i < ends.size(); ++i) {
        const std::size_t other = ((i - 1) ^ 1) + 1;
        if (ends[i].fd < 0 || ends[i].revents == 0 || Forward(ends[i].fd, ends[other].fd)) continue;
        const std::lock_guard lock(m_lock);
        for (const std::size_t end : {i, other}) close(std::exchange(ends[end].fd, -1));
        m_ends.assign(ends.begin() + 1, ends.end());
      }
      if (ends[0].revents == 0) continue;
      const int process = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      open = process >= 0;
      if (open) ends.insert(ends.end(), {{process, POLLIN, 0}, {ConnectTo(m_target), POLLIN, 0}});
      const std::lock_guard lock(m_lock);
      m_ends.assign(ends.begin() + 1, ends.end());
    }
    for (std::size_t i = 1; i < ends.size(); ++i) close(ends[i].fd);
  }
  bool Forward(int from, int to) {
    char block[65536];
    const ssize_t got = recv(from, block, sizeof block, 0);
    if (got <= 0) return false;
    const std::lock_guard lock(m_lock);
    m_seen.append(block, static_cast<std::size_t>(got));
    return send(to, block, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
  }

  const int m_target;
  const int m_listener;
  std::mutex m_lock;
  std::vector<pollfd> m_ends;
  std::string m_seen;
  std::thread m_thread;
};

TEST(BusNatsThreaded, CutConnectionsLoseAndRepeatNothing) {
  const Engine engine;
  Relay relay(engine.port);
  WriteBusConfig(relay.port);
  BusMember server(vela::MakeNatsBus({}), kServer);
  BusMember client(vela::MakeNatsBus({}), kClient);
  constexpr std::uint32_t kFrames = 3000;
  const std::string payload(2000, 'p');
  for (std::uint32_t sn = 0; sn < kFrames; ++sn) {
    ASSERT_EQ(BusResult::ok, SendPatiently(client, *MakeFrame(kClient, kServer, sn, payload)));
    if (sn % 500 == 400) relay.Cut();
  }
  const auto frames = server.Await(kFrames);
  ASSERT_EQ(kFrames, frames.size());
  for (std::uint32_t sn = 0; sn < kFrames; ++sn) {
    ASSERT_EQ(sn, frames[sn].sn);
    ASSERT_EQ(payload, frames[sn].body) << "also where a message was cut off";
  }
  EXPECT_EQ(BusResult::ok, SendPatiently(client, *MakeFrame(kClient, kServer, kFrames)));
  EXPECT_EQ(kFrames, server.Await(kFrames + 1).back().sn) << "and nothing came twice before it";
  EXPECT_GT(client->Stats().disconnects, 0u);
  EXPECT_GT(client->Stats().resent, 0u);
}

TEST(BusNatsThreaded, WithoutTheEngineFramesAreHeldAndWaitsEnd) {
  auto engine = std::make_unique<Engine>();
  const int port = engine->port;
  WriteBusConfig(port, "NatsGraceSeconds = 1\nNatsBufferBytes = 65536\n");
  BusOptions options;
  options.queueFrames = 5;
  BusMember server(vela::MakeNatsBus(options), kServer);
  BusMember client(vela::MakeNatsBus(options), kClient);
  const auto request = [](std::uint32_t sn) {
    return MakeFrame(kClient, kServer, sn, "", VELA_KIND_REQUEST);
  };
  EXPECT_EQ(BusResult::ok, client->Send(*request(1)));
  ASSERT_TRUE(server.AwaitSn(1));
  engine.reset();
  ASSERT_EQ(1u, client.Await(1).size()) << "the wait ends although nobody answers";
  EXPECT_EQ(VELA_ERR_NO_ANSWER, client.Await(1)[0].status);
  EXPECT_EQ(VELA_KIND_RESPONSE, client.Await(1)[0].kind);
  EXPECT_FALSE(client->Stats().connected);
  EXPECT_EQ(BusResult::ok, client->Send(*request(2)));
  EXPECT_EQ(2u, client.Await(2).back().sn) << "at once: the connection is known to be down";

  std::uint32_t accepted = 0;
  while (client->Send(*MakeFrame(kClient, kServer, 10 + accepted)) == BusResult::ok)
    ASSERT_LE(++accepted, 5u);
  EXPECT_GE(accepted, 4u) << "the first request may still be held";
  EXPECT_EQ(1u, client->Stats().refusedFull);
  const auto large = [](std::uint32_t sn) {
    return MakeFrame(kClient, kClient, sn, std::string(30000, 'l'));
  };
  EXPECT_EQ(BusResult::ok, client->Send(*large(20)));
  EXPECT_EQ(BusResult::ok, client->Send(*large(21)));
  EXPECT_EQ(BusResult::full, client->Send(*large(22))) << "more bytes than may be held in all";
  engine = std::make_unique<Engine>("", port);
  const auto frames = server.Await(1 + accepted);
  ASSERT_EQ(1 + accepted, frames.size());
  for (std::uint32_t i = 0; i < accepted; ++i) EXPECT_EQ(10 + i, frames[1 + i].sn);
  AwaitThat([&] { return client->Stats().heldFrames == 0; });
}

TEST(BusNatsThreaded, KilledReceiverIsFoundOut) {
  const Engine engine;
  WriteBusConfig(engine.port, "NatsHeartbeatSeconds = 4\nNatsGraceSeconds = 1\n");
  StuckProcess server(vela::MakeNatsBus, kServer);
  BusMember client(vela::MakeNatsBus({}), kClient);
  for (std::uint32_t sn = 1; sn <= 3; ++sn)
    EXPECT_EQ(BusResult::ok, client->Send(*MakeFrame(kClient, kServer, sn, "", VELA_KIND_REQUEST)));
  EXPECT_EQ(BusResult::taken, BusMember(vela::MakeNatsBus({}), kServer).result);
  server.Kill();
  const auto answers = client.Await(3);
  ASSERT_EQ(3u, answers.size());
  for (const Received& answer : answers) EXPECT_EQ(VELA_ERR_NO_RECEIVER, answer.status);
  EXPECT_EQ(BusResult::noReceiver, client->Send(*MakeFrame(kClient, kServer, 4)));
  BusMember successor(vela::MakeNatsBus({}), kServer);
  EXPECT_EQ(BusResult::ok, client->Send(*MakeFrame(kClient, kServer, 5)));
  EXPECT_EQ(5u, successor.Await(1)[0].sn);
}

// Speaks the engine's protocol as some user.
class RawNats {
 public:
  RawNats(int port, const std::string& user, const std::string& password) : m_fd(ConnectTo(port)) {
    Say(R"(CONNECT {"verbose":true,"protocol":1,"user":")" + user + R"(","pass":")" + password + "\"}\r\n");
  }
  ~RawNats() { close(m_fd); }
  void Say(const std::string& text) {
    EXPECT_EQ(static_cast<ssize_t>(text.size()), send(m_fd, text.data(), text.size(), MSG_NOSIGNAL));
  }
  void Publish(const std::string& subject, const std::string& reply, const VelaCmdMSG& frame) {
    Say("PUB " + subject + ' ' + reply + ' ' + std::to_string(VelaFrameSize(frame)) + "\r\n" +
        std::string(reinterpret_cast<const char*>(&frame), VelaFrameSize(frame)) + "\r\n");
  }
  // All that the engine has said until it answers a ping.
  std::string Heard() {
    Say("PING\r\n");
    std::string text;
    char block[4096];
    for (ssize_t got = 0;
         text.find("PONG") == std::string::npos && (got = recv(m_fd, block, sizeof block, 0)) > 0;)
      text.append(block, static_cast<std::size_t>(got));
    return text;
  }

 private:
  const int m_fd;
};

// However late acknowledgements are: who answers has taken what it answers.
TEST(BusNatsThreaded, FramesOfTheOtherDirectionOpenTheWindow) {
  const Engine engine;
  WriteBusConfig(engine.port);
  BusOptions options;
  options.queueFrames = 2;
  BusMember server(vela::MakeNatsBus(options), kServer);
  const std::string to = "vela.f.101.1." + std::to_string(server->LifeOf(kServer)) + ".3003.7";
  const std::string mark = "vela.c.3003.7.5.101.1." + std::to_string(server->LifeOf(kServer)) + ".1.";
  RawNats raw(engine.port, "", "");
  raw.Say("SUB vela.f.3003.7.5.> 1\r\nPUB vela.p.3003.7 11\r\nhere 5 host\r\n");
  AwaitThat([&] { return server->IsAlive(kClient); });
  const auto send = [&](std::uint32_t sn) { return server->Send(*MakeFrame(kServer, kClient, sn)); };
  EXPECT_EQ(BusResult::ok, send(1));
  EXPECT_EQ(BusResult::ok, send(2));
  EXPECT_EQ(BusResult::full, send(3));
  std::string said;
  while (said.find(".1 50\r\n") == std::string::npos) said += raw.Heard();
  const std::string before = ".3003.7.5.";
  const std::size_t at = said.rfind(before) + before.size();
  const std::string link = said.substr(at, said.find('.', at) - at);
  const std::string lost = "ack " + link + " 1 1";
  const std::string control = "vela.c" + to.substr(6);
  raw.Say("PUB " + control + ' ' + std::to_string(lost.size()) + "\r\n" + lost + "\r\n");
  AwaitThat([&] { return server->Stats().resent == 2; });
  raw.Publish(to, mark + "1." + link + ".x", *MakeFrame(kClient, kServer, 9));
  std::uint32_t number = 0;
  for (const std::string& taken : {link + "9.3", link + ".4", link + ".2"}) {
    EXPECT_EQ(BusResult::full, send(3)) << "what cannot be was ignored";
    ++number;
    raw.Publish(to, mark + std::to_string(number) + '.' + taken, *MakeFrame(kClient, kServer, number));
    ASSERT_TRUE(server.AwaitSn(number));
  }
  EXPECT_EQ(1u, server->Stats().forged) << "no mark";
  EXPECT_EQ(BusResult::ok, send(3));
  EXPECT_EQ(BusResult::full, send(4));

  raw.Say("PUB " + control + " 5\r\nbye 5\r\n");
  AwaitThat([&] { return !server->IsAlive(kClient); });
  raw.Say("PUB vela.p.3003.7 11\r\nhere 5 host\r\nPUB vela.p.3003.8 11\r\nhere 6 host\r\n");
  AwaitThat([&] { return server->IsAlive(CProcID(3003, 8)); });
  EXPECT_FALSE(server->IsAlive(kClient)) << "who left stays away, whatever was still on its way";
}

TEST(BusNatsThreaded, WhatTheReceiverIsAtWorkOnIsNotAcknowledged) {
  const Engine engine;
  WriteBusConfig(engine.port);
  const auto bus = vela::MakeNatsBus({});
  std::latch entered(1), gate(1);
  const auto hold = [&](VelaMsgPtr) {
    entered.count_down();
    gate.wait();
  };
  ASSERT_EQ(BusResult::ok, bus->Open(kServer, hold));
  const std::string life = std::to_string(bus->LifeOf(kServer));
  RawNats raw(engine.port, "", "");
  raw.Say("SUB vela.c.3003.7.5.> 1\r\n");
  raw.Publish("vela.f.101.1." + life + ".3003.7", "vela.c.3003.7.5.101.1." + life + ".1.1",
              *MakeFrame(kClient, kServer, 1));
  entered.wait();
  const auto sync = [&] { raw.Say("PUB vela.c.101.1." + life + ".3003.7 10\r\nsync 5 1 1\r\n"); };
  std::string said;
  for (sync(); said.find("ack 1") == std::string::npos;) said += raw.Heard();
  EXPECT_NE(said.find("ack 1 1 0"), std::string::npos) << said;
  gate.count_down();
  while (said.find("ack 1 2 0") == std::string::npos) said += raw.Heard();
}

std::string WritePassword(const std::string& password, mode_t mode = 0600) {
  const std::string file = files::Write("etc/password", password + "\n");
  chmod(file.c_str(), mode);
  return "NatsPasswordFile = etc/password\n";
}

TEST(BusNatsThreaded, ShippedPermissionsKeepSendersHonest) {
  const Engine engine(files::Read("share/nats/users.conf") + "\nmax_payload: 1000\n");
  WriteBusConfig(engine.port, "NatsUser = server-{number}-{handle}\n" + WritePassword("change-me-101-1"));
  BusMember server(vela::MakeNatsBus({}), kServer);
  ASSERT_EQ(BusResult::ok, server.result);
  const std::string life = std::to_string(server->LifeOf(kServer));
  const std::string there = "101.1." + life;
  const auto mark = [&](int number) { return "vela.c.3003.7.5." + there + ".1." + std::to_string(number); };

  RawNats raw(engine.port, "client", "change-me-client");
  raw.Publish("vela.f." + there + ".3003.7", mark(1), *MakeFrame(kClient, kServer, 1));
  raw.Publish("vela.f." + there + ".3003.7", mark(2), *MakeFrame(CProcID(102, 1), kServer, 2));
  raw.Publish("vela.f." + there + ".3003.7", mark(2),
              *MakeFrame(kClient, kServer, 3));  // the number was used
  raw.Publish("vela.f." + there + ".3003.8", mark(3), *MakeFrame(CProcID(3003, 8), kServer, 4));
  raw.Say("PUB vela.f." + there + ".3003.7 " + mark(3) + " 3\r\nbad\r\n");
  raw.Say("PUB vela.c." + there + ".3003.7 4\r\nsync\r\nPUB vela.c." + there + ".3003.7 9\r\nack 1 x 9\r\n");
  raw.Publish("vela.f." + there + ".3003.7", mark(4), *MakeFrame(kClient, kServer, 5));
  EXPECT_EQ(raw.Heard().find("Violation"), std::string::npos);
  ASSERT_TRUE(server.AwaitSn(5));
  EXPECT_EQ(2u, server.Await(2).size()) << "1 and 5";
  EXPECT_EQ(2u, server->Stats().forged);
  EXPECT_EQ(3u, server->Stats().malformed);
  EXPECT_EQ(1u, server->Stats().repeated);

  for (const std::string& subject :
       {"vela.f." + there + ".102.1", std::string("vela.p.102.1"), std::string("vela.a.101.1.101.1")}) {
    raw.Say("PUB " + subject + " 2\r\nhi\r\n");
    EXPECT_NE(raw.Heard().find("Permissions Violation for Publish"), std::string::npos) << subject;
  }
  for (const char* subject : {"vela.f.101.1.>", "vela.>", "vela.c.101.1.*.*.*"}) {
    raw.Say("SUB " + std::string(subject) + " 1\r\n");
    EXPECT_NE(raw.Heard().find("Permissions Violation for Subscription"), std::string::npos) << subject;
  }

  testkit::LogCapture log;
  EXPECT_EQ(BusResult::tooLarge, server->Send(*MakeFrame(kServer, kServer, 6, std::string(951, 'x'))));
  EXPECT_EQ(BusResult::failed, server->Send(*MakeFrame(kClient, kServer, 7))) << "not its own address";
  EXPECT_EQ(BusResult::failed, BusMember(vela::MakeNatsBus({}), CProcID(102, 1)).result) << "wrong password";
  WriteBusConfig(engine.port, "NatsUser = client\n" + WritePassword("change-me-client"));
  EXPECT_EQ(BusResult::failed, BusMember(vela::MakeNatsBus({}), CProcID(102, 1)).result)
      << "a client as a server";
  std::string said;
  for (const auto& record : log.Records()) said += record.text + '\n';
  EXPECT_NE(said.find("a frame of 1001 bytes was not sent: the engine or the bus takes 1000"),
            std::string::npos);
  EXPECT_NE(said.find("Permissions Violation"), std::string::npos) << said;
}

TEST(BusNatsThreaded, RefusedReconnectionsAreRepeated) {
  const auto users = [](const char* password) {
    return std::string("authorization { user: me, password: ") + password + " }\n";
  };
  auto engine = std::make_unique<Engine>(users("password1"));
  const int port = engine->port;
  WriteBusConfig(port, "NatsUser = me\n" + WritePassword("password1"));
  BusMember server(vela::MakeNatsBus({}), kServer);
  BusMember client(vela::MakeNatsBus({}), kClient);
  ASSERT_EQ(BusResult::ok, client.result);
  testkit::LogCapture log;
  const auto said = [&log](const std::string& text) {
    const auto records = log.Records();
    return std::ranges::count_if(
        records, [&](const auto& record) { return record.text.find(text) != std::string::npos; });
  };
  engine.reset();
  engine = std::make_unique<Engine>(users("password2"), port);
  AwaitThat([&] { return said("attempt number 8") == 2; });
  EXPECT_LT(0, said("Authorization Violation"));
  EXPECT_EQ(0, said("attempt number 7")) << "with doubling distance";
  EXPECT_EQ(0, said("password1"));
  EXPECT_FALSE(client->Stats().connected);
  EXPECT_EQ(1u, client->Stats().disconnects) << "lost once";
  EXPECT_EQ(BusResult::ok, client->Send(*MakeFrame(kClient, kServer, 1)));
  engine.reset();
  engine = std::make_unique<Engine>(users("password1"), port);
  ASSERT_TRUE(server.AwaitSn(1));
  AwaitThat([&] { return client->Stats().heldFrames == 0; });
  EXPECT_TRUE(client->Stats().connected);
}

bool Shell(const std::string& command) {
  return std::system(("cd " + files::Root() + " && { " + command + "; } >openssl.log 2>&1").c_str()) == 0;
}

TEST(BusNatsThreaded, TlsHidesAndChecks) {
  for (const std::string name : {"ca", "other"})
    ASSERT_TRUE(Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name + " -keyout " +
                      name + ".key -out " + name + ".pem"));
  ASSERT_TRUE(
      Shell("openssl req -newkey rsa:2048 -nodes -subj /CN=node -keyout node.key -out node.csr && "
            "echo subjectAltName=DNS:node1,IP:127.0.0.1 >san && openssl x509 -req -days 2 -in node.csr -CA "
            "ca.pem -CAkey ca.key -CAcreateserial -extfile san -out node.pem"));
  const std::string root = files::Root();
  const Engine engine("tls { cert_file: \"" + root + "node.pem\", key_file: \"" + root + "node.key\" }\n");
  const struct {
    std::string keys;
    BusResult result;
    const char* why;
  } rows[] = {
      {"NatsTls = 1\nNatsCaFile = ca.pem\n", BusResult::ok, "the address stands in the certificate"},
      {"NatsTls = 1\nNatsCaFile = ca.pem\nNatsServerName = node1\n", BusResult::ok, "so does the name"},
      {"NatsTls = 1\nNatsCaFile = ca.pem\nNatsServerName = node2\n", BusResult::failed, "another name"},
      {"NatsTls = 1\nNatsCaFile = other.pem\n", BusResult::failed, "signed by somebody else"},
      {"NatsTls = 1\n", BusResult::failed, "not signed by the system's authorities"},
      {"", BusResult::failed, "unencrypted"},
  };
  for (const auto& row : rows) {
    WriteBusConfig(engine.port, row.keys);
    EXPECT_EQ(row.result, BusMember(vela::MakeBus({}), kClient).result) << row.why;
  }

  const Engine plain;
  for (const bool tls : {true, false}) {
    Relay relay(tls ? engine.port : plain.port);
    WriteBusConfig(relay.port, tls ? rows[0].keys : "");
    BusMember client(vela::MakeBus({}), kClient);
    const std::string payload = "secret" + std::string(400000, 's');
    EXPECT_EQ(BusResult::ok, client->Send(*MakeFrame(kClient, kClient, 1, payload)));
    ASSERT_EQ(1u, client.Await(1).size());
    EXPECT_EQ(payload, client.Await(1)[0].body);
    EXPECT_EQ(!tls, relay.Saw("secret") || relay.Saw("3003"));
  }
}

TEST(BusNatsThreaded, RefusesBadConfigurations) {
  const struct {
    std::string keys;
    const char* said;
  } rows[] = {
      {"Bus = zeromq\n", R"(Bus: "zeromq" is neither "local" nor "nats")"},
      {"NatsServers = 10.1.2.3\n", "nats://10.1.2.3 is another host: set NatsTls = 1"},
      {"NatsServers = 127.0.0.1, node1:4222\n", "nats://node1:4222 is another host"},
      {"NatsServers = 127.0.0.1.evil.net\n", "is another host"},
      {"NatsServers = http://127.0.0.1\n", "is neither nats:// nor tls://"},
      {"NatsServers = nats://me:secret@127.0.0.1\n", "credentials belong to NatsUser"},
      {"NatsServers = ,\n", "NatsServers: is empty"},
      {"NatsSubjects = a.>\n", "cannot begin a subject"},
      {"NatsGraceSeconds = 0\n", R"("0" is no number from 1 to 3600)"},
      {"NatsExpirySeconds = 3\n", "NatsExpirySeconds: is less than two of"},
      {"NatsCertificateFile = a\n", "needs NatsKeyFile"},
      {"NatsPasswordFile = etc/none\n", "etc/none cannot be read"},
      {WritePassword("x", 0640), "is open to others"},
      {"NatsServers = 127.0.0.1:1\n", "cannot open: "},
  };
  for (const auto& row : rows) {
    WriteBusConfig(1, row.keys);
    testkit::LogCapture log;
    EXPECT_EQ(BusResult::failed, BusMember(vela::MakeBus({}), kClient).result) << row.keys;
    ASSERT_EQ(1u, log.Records().size()) << row.keys;
    EXPECT_NE(log.Records()[0].text.find(row.said), std::string::npos) << log.Records()[0].text;
    EXPECT_EQ(log.Records()[0].text.find("secret"), std::string::npos);
  }
}

}  // namespace
