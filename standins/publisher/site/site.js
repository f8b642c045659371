// The demo site's script. It calls the box only from what the player does (a login, a click on
// "Oyna") and only when the box offers that call, so the pages also work in a plain browser, and
// merely loading a page never drives the box.
(function () {
  'use strict';
  var query = new URLSearchParams(location.search);
  var publisherCode = 'vlm';

  // Calls window.external[name] when the hosting box provides it; false in a plain browser.
  function boxCall(name) {
    var external = window.external;
    if (!external || typeof external[name] !== 'function')
      return false;
    external[name].apply(external, Array.prototype.slice.call(arguments, 1));
    return true;
  }

  // Base64 of the UTF-8 bytes, the form in which the box exchanges names, passwords and tokens.
  function toBase64(text) {
    var bytes = new TextEncoder().encode(text);
    var binary = '';
    for (var i = 0; i < bytes.length; ++i)
      binary += String.fromCharCode(bytes[i]);
    return btoa(binary);
  }
  function fromBase64(text) {
    try {
      // The box breaks long Base64 texts into lines.
      var binary = atob(String(text || '').replace(/\s+/g, ''));
      var bytes = new Uint8Array(binary.length);
      for (var i = 0; i < binary.length; ++i)
        bytes[i] = binary.charCodeAt(i);
      return new TextDecoder().decode(bytes);
    } catch (e) {
      return '';
    }
  }

  // Another page template beside this one (same host, same page path version).
  function pageAddress(page, params) {
    var path = location.pathname;
    var at = path.lastIndexOf('/template/');
    var folder = at >= 0 ? path.slice(0, at + '/template/'.length) : '/client.game/1.1.0/template/';
    var search = new URLSearchParams();
    params.forEach(function (pair) {
      if (pair[1] !== null && pair[1] !== undefined)
        search.append(pair[0], pair[1]);
    });
    return folder + page + '?' + search.toString();
  }
  // What every page address of the box carries after its template's own values.
  function boxTail() {
    return [['version', query.get('version')], ['channel', query.get('channel')],
            ['playertype', query.get('playertype')]];
  }
  function language() { return query.get('lg') || 'tr'; }
  function gameId() { return query.get('gameid') || 'krvxtr'; }

  function mainPage(name, token) {
    return pageAddress('main.php', [['lg', language()], ['gameid', gameId()],
                                    ['account', query.get('account') || publisherCode]]
                                       .concat(boxTail(), [['token', token], ['name', name]]));
  }
  function loginPage() {
    return pageAddress('common_login.php', [['gameid', gameId()], ['lg', language()],
                                            ['page', 'home'], ['view', 'login']].concat(boxTail()));
  }

  var toastTimer = 0;
  function toast(text) {
    var node = document.getElementById('toast');
    if (!node)
      return;
    node.textContent = text;
    node.classList.add('shown');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { node.classList.remove('shown'); }, 2600);
  }
  function setStatus(text, isError) {
    var node = document.getElementById('status');
    if (!node)
      return;
    node.textContent = text;
    node.classList.toggle('error', !!isError);
  }

  function randomHex(length) {
    var bytes = new Uint8Array(Math.ceil(length / 2));
    crypto.getRandomValues(bytes);
    return Array.prototype.map.call(bytes, function (b) {
      return ('0' + b.toString(16)).slice(-2);
    }).join('').slice(0, length);
  }
  // A stable player id per name, so the same player gets the same id on every login.
  function playerId(name) {
    var hash = 2166136261;
    for (var i = 0; i < name.length; ++i)
      hash = Math.imul(hash ^ name.charCodeAt(i), 16777619) >>> 0;
    return String(10000000 + hash % 90000000);
  }

  var pending = null;
  // The box's answer to WINIE_LoginOK: {"code", "token", "name"}, code and token in Base64.
  window.korvathLoginAnswer = function (text) {
    var answer = {};
    try {
      answer = JSON.parse(text || '{}');
    } catch (e) {
      answer = {};
    }
    if (fromBase64(answer.code) !== '1') {
      setStatus('Giriş başarısız oldu. Lütfen tekrar deneyin.', true);
      return;
    }
    var name = fromBase64(answer.name) || (pending && pending.name) || '';
    var token = fromBase64(answer.token) || (pending && pending.token) || '';
    location.href = mainPage(name, token);
  };

  function onLogin(event) {
    event.preventDefault();
    var form = event.target;
    var name = form.username.value.trim();
    var password = form.password.value;
    if (!name || !password) {
      setStatus('Kullanıcı adı ve şifre gerekli.', true);
      (name ? form.password : form.username).focus();
      return;
    }
    pending = { name: name, token: 'demo' + randomHex(28) };
    var record = {
      username: toBase64(name),
      pwd: toBase64(password),
      type: toBase64(publisherCode),
      remember: toBase64(String(form.remember.checked)),
      automatic: toBase64(String(form.automatic.checked)),
      token: toBase64(pending.token),
      uid: toBase64(playerId(name)),
      callback: 'korvathLoginAnswer'
    };
    setStatus('Giriş yapılıyor…', false);
    // In the box the answer comes back through korvathLoginAnswer (or the box moves the page on
    // itself); a plain browser goes straight to the main page.
    if (!boxCall('WINIE_LoginOK', JSON.stringify(record)))
      location.href = mainPage(pending.name, pending.token);
  }

  function onPlay(event) {
    var game = event.target.getAttribute('data-game') || '';
    if (!document.body.classList.contains('signed-in')) {
      toast(game + ' için önce giriş yapın.');
      var user = document.getElementById('username');
      if (user)
        user.focus();
      return;
    }
    if (boxCall('WINIE_StartServerList'))
      toast(game + ': sunucu listesi açılıyor…');
    else
      toast(game + ' oyununu Korvath oyun kutusundan başlatabilirsiniz.');
  }

  // Tells the stand-in that the page has loaded and painted (scripts/run takes its screenshot
  // then). It goes to the stand-in's record API, never to the box.
  window.addEventListener('load', function () {
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        fetch('/_record/site', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ event: 'load', page: location.pathname })
        }).catch(function () {});
      });
    });
  });

  document.addEventListener('DOMContentLoaded', function () {
    var lang = document.getElementById('lang');
    if (lang)
      lang.textContent = language().toUpperCase();
    var home = document.getElementById('home-link');
    if (home)
      home.href = query.get('token') ? mainPage(query.get('name') || '', query.get('token')) : loginPage();

    var name = query.get('name');
    if (name && query.get('token') && document.getElementById('player')) {
      document.body.classList.add('signed-in');
      document.getElementById('player-name').textContent = name;
      document.getElementById('player-id').textContent = 'Oyuncu no: ' + playerId(name);
    }
    var logout = document.getElementById('logout');
    if (logout)
      logout.href = loginPage();

    var form = document.getElementById('login-form');
    if (form)
      form.addEventListener('submit', onLogin);
    Array.prototype.forEach.call(document.querySelectorAll('.play'), function (button) {
      button.addEventListener('click', onPlay);
    });
  });
})();
