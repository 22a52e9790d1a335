#pragma once

// The dashboard as the application wires it, for the tests that work its
// pages' controls: over a monitor with five minutes of readings and the
// models the live pages act on (traffic, connection checks, host names,
// geolocation), none of them running anything of their own.

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Dashboard/DashboardController.h"
#include "Dashboard/Pages/LivePageServices.h"
#include "MenuWindow/MenuWindowHarness.h"
#include "Models/Network/ConnectionModel.h"
#include "Models/Network/GeoModel.h"
#include "Models/Network/HostNames.h"
#include "Models/Network/TrafficMonitor.h"
#include "TestSupport.h"

#include "DashboardTestSupport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavrick::test {

// A reading of a laptop on its adapter, with a little of everything the
// module pages chart.
inline SystemReading laptopReading(Date at) {
    SystemReading r(at, 1);
    r.cpu = CPUReading{};
    r.cpu->user = 0.2;
    r.cpu->system = 0.05;
    r.memory = MemoryReading{};
    r.memory->total = 8ull << 30;
    r.memory->used = 3ull << 30;
    r.network = NetworkReading{};
    r.power = PowerReading{};
    r.power->system = 12;
    r.battery = BatteryReading{};
    r.battery->charge = 0.8;
    r.battery->health = 0.93;
    r.battery->externalPower = true;
    return r;
}

// The dashboard as the application wires it, over a monitor with five
// minutes of readings and the models the live pages act on.
struct DashboardControls : ::testing::Test {
    test::CalendarScope scope{"en_US", "UTC"};
    test::QtWarningTrap warnings;
    test::TempDir folder;
    SettingsStore settings{folder.path() / "Tavrick.conf"};
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
    std::unique_ptr<TrafficMonitor> traffic;
    std::unique_ptr<ConnectionModel> connections;
    std::unique_ptr<HostNames> hostNames;
    std::unique_ptr<GeoModel> geo;
    std::unique_ptr<DashboardController> dashboard;
    int settingsAsked = 0;

    void SetUp() override {
        AppSettings::registerDefaults(settings);
        MacFacts facts;
        facts.productName = "Laptop";
        facts.logicalCores = 8;
        facts.hasBattery = true;
        monitor->setFacts(facts);
        const Date now = Date::now();
        for (int seconds = 300; seconds >= 0; seconds -= 10) monitor->apply(laptopReading(now.adding(-seconds)));

        TrafficMonitor::Environment trafficEnvironment;
        trafficEnvironment.makeTimer = [] { return std::make_unique<test::StillTimer>(); };
        trafficEnvironment.sample = [](bool) -> QCoro::Task<std::optional<std::vector<NetTopProcess>>> {
            co_return std::nullopt;
        };
        traffic = std::make_unique<TrafficMonitor>(std::move(trafficEnvironment));
        ConnectionModel::Environment connectionEnvironment;
        connectionEnvironment.settings = &settings;
        connectionEnvironment.makeTimer = [] { return std::make_unique<test::StillTimer>(); };
        connectionEnvironment.probe = [](bool) -> QCoro::Task<NetworkProbe::Result> {
            co_return NetworkProbe::Result{"192.168.1.1", 0.002, false, std::nullopt};
        };
        connectionEnvironment.fetchAddress = []() -> QCoro::Task<PublicAddressReply> {
            co_return PublicAddressReply{};
        };
        connectionEnvironment.speedTest = [](int, std::stop_token) -> QCoro::Task<std::optional<SpeedTest>> {
            co_return std::nullopt;
        };
        connections = std::make_unique<ConnectionModel>(std::move(connectionEnvironment));
        hostNames = std::make_unique<HostNames>([] { return false; });
        GeoModel::Environment geoEnvironment;
        geoEnvironment.dataFolder = folder.path();
        geo = std::make_unique<GeoModel>(geoEnvironment);
        LivePageServices services;
        services.settings = &settings;
        services.traffic = traffic.get();
        services.connections = connections.get();
        services.hostNames = hostNames.get();
        services.geo = geo.get();
        LivePageServices::setShared(services);

        DashboardWindow::Environment environment;
        environment.settings = &settings;
        environment.openSettings = [this] { ++settingsAsked; };
        environment.loading.delays = std::make_shared<test::ManualDelays>();
        dashboard = std::make_unique<DashboardController>(*monitor, environment);
    }
    void TearDown() override {
        dashboard.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LivePageServices::setShared({});
        // The offscreen platform cannot pass size hints on; nothing else may warn.
        for (const std::string& message : test::QtWarningTrap::messages())
            if (message.find("This plugin does not support") == std::string::npos) ADD_FAILURE() << message;
    }

    DashboardWindow* show(DashboardPage page) {
        dashboard->show(page);
        DashboardWindow* window = dashboard->window();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        return window;
    }
    template <typename Widget> static Widget* find(QWidget* in, const QString& text) {
        for (Widget* widget : in->findChildren<Widget*>())
            if (widget->text() == text && widget->isVisible()) return widget;
        return nullptr;
    }
};

// A socket to the internet that moved `in` bytes in and a tenth of that out.
inline NetTopConnection liveSocket(std::string remote, std::uint16_t localPort, std::uint64_t in) {
    NetTopConnection socket;
    socket.transport = TransportProtocol::tcp;
    socket.local = {std::string("192.168.1.20"), localPort};
    socket.remote = {std::move(remote), 443};
    socket.state = "Established";
    socket.bytesIn = in;
    socket.bytesOut = in / 10;
    return socket;
}

} // namespace tavrick::test
