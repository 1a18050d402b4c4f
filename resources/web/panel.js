"use strict";
(function () {
    const status = document.getElementById("status");
    const recalls = document.getElementById("recalls");

    function connect() {
        const socket = new WebSocket("ws://" + location.host + "/ws");
        socket.onmessage = function (event) {
            const state = JSON.parse(event.data);
            status.textContent = state.status;
            recalls.replaceChildren(...state.recalls.map(function (recall) {
                const button = document.createElement("button");
                button.textContent = recall.n + " " + recall.name;
                button.onclick = function () { socket.send(JSON.stringify({ cmd: "recall", n: recall.n })); };
                button.disabled = state.viewOnly || !state.linkUp;
                return button;
            }));
        };
        socket.onclose = function () {
            status.textContent = "Reconnecting...";
            setTimeout(connect, 1000);
        };
    }

    connect();
})();
