// The demo site's script, shared by every page (the page's <body data-page> picks its part). It
// calls the box only from what the player does, or to ask for what the page shows, and only when
// the box offers that call, so the pages also work in a plain browser.
(function () {
  'use strict';
  var query = new URLSearchParams(location.search);
  var publisherCode = 'vlm';
  var english = (query.get('lg') || 'tr').toLowerCase() === 'en';

  // The page's text in its language: Turkish is written in the page, English in data-en.
  function T(tr, en) { return english ? en : tr; }
  function applyLanguage() {
    document.documentElement.lang = english ? 'en' : 'tr';
    if (!english)
      return;
    Array.prototype.forEach.call(document.querySelectorAll('[data-en]'), function (node) {
      node.textContent = node.getAttribute('data-en');
    });
    Array.prototype.forEach.call(document.querySelectorAll('[data-en-title]'), function (node) {
      document.title = node.getAttribute('data-en-title');
    });
  }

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
    var bytes = new TextEncoder().encode(String(text));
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
  function parseJson(text, fallback) {
    try {
      return JSON.parse(text);
    } catch (e) {
      return fallback;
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
  function token() { return query.get('token') || ''; }
  function playerName() { return query.get('name') || ''; }

  function mainPage(name, tokenText) {
    return pageAddress('main.php', [['lg', language()], ['gameid', gameId()],
                                    ['account', query.get('account') || publisherCode]]
                                       .concat(boxTail(), [['token', tokenText], ['name', name]]));
  }
  function loginPage(view) {
    return pageAddress('common_login.php', [['gameid', gameId()], ['lg', language()],
                                            ['page', 'home'], ['view', view || 'login']]
                                               .concat(boxTail()));
  }
  // The game's page on one server, absolute: the box opens it in a tab of its own.
  function gamePage(game, server) {
    return location.origin + pageAddress('game.php', [['lg', language()], ['gameid', game.id],
                                                      ['token', token()], ['ismain', 'true'],
                                                      ['server', server.sid], ['name', playerName()]]
                                                         .concat(boxTail()));
  }

  // The games of the portal. "exe" games start their client edition through the patcher.
  // Korvath itself is the box's own game: its id is the edition's (krvxtr, krvxen).
  var games = {
    korvath: { id: /^krvx/.test(gameId()) ? gameId() : 'krvxtr', name: 'Korvath', kind: 'web' },
    golge: { id: 'golge', name: 'Gölge Savaşçıları', kind: 'web' },
    filo: { id: 'filo', name: T('Yıldız Filosu', 'Star Fleet'), kind: 'exe' },
    ejder: { id: 'ejder', name: T('Ejder Diyarı', 'Dragon Land'), kind: 'web' }
  };
  var servers = [
    { sid: '1', name: T('Kuzey-1', 'North-1'), state: 'open', load: 62 },
    { sid: '7', name: 'Orion-7', state: 'new', load: 18 },
    { sid: '3', name: T('Eski Diyar', 'Old Realm'), state: 'busy', load: 97 }
  ];
  function gameOf(id) {
    if (games[id])
      return games[id];
    for (var key in games) {
      if (games[key].id === id)
        return games[key];
    }
    return games.korvath;
  }
  function serverOf(sid) {
    return servers.filter(function (s) { return s.sid === sid; })[0] || servers[0];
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
    Array.prototype.forEach.call(document.querySelectorAll('.status'), function (node) {
      node.textContent = text;
      node.classList.toggle('error', !!isError);
    });
  }
  function byId(id) { return document.getElementById(id); }
  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className)
      node.className = className;
    if (text !== undefined)
      node.textContent = text;
    return node;
  }
  function onClick(selector, handler) {
    Array.prototype.forEach.call(document.querySelectorAll(selector), function (node) {
      node.addEventListener('click', handler);
    });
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
  // The login record of WINIE_LoginOK: every value in Base64.
  function loginRecord(name, password, remember, automatic, tokenText, callback) {
    var record = {
      username: toBase64(name),
      pwd: toBase64(password),
      type: toBase64(publisherCode),
      remember: toBase64(String(remember)),
      automatic: toBase64(String(automatic)),
      token: toBase64(tokenText),
      uid: toBase64(playerId(name))
    };
    if (callback)
      record.callback = callback;
    return JSON.stringify(record);
  }

  // Login and registration (common_login; view=register shows the registration form).
  var pending = null;
  // The box's answer to WINIE_LoginOK: {"code", "token", "name"}, code and token in Base64.
  window.korvathLoginAnswer = function (text) {
    var answer = parseJson(text || '{}', {});
    if (fromBase64(answer.code) !== '1') {
      setStatus(T('Giriş başarısız oldu. Lütfen tekrar deneyin.',
                  'The login failed. Please try again.'), true);
      return;
    }
    var name = fromBase64(answer.name) || (pending && pending.name) || '';
    var tokenText = fromBase64(answer.token) || (pending && pending.token) || '';
    location.href = mainPage(name, tokenText);
  };

  function onLogin(event) {
    event.preventDefault();
    var form = event.target;
    var name = form.username.value.trim();
    var password = form.password.value;
    if (!name || !password) {
      setStatus(T('Kullanıcı adı ve şifre gerekli.', 'Enter a user name and a password.'), true);
      (name ? form.password : form.username).focus();
      return;
    }
    if (form.password2 && form.password2.value !== password) {
      setStatus(T('Şifreler aynı değil.', 'The passwords differ.'), true);
      form.password2.focus();
      return;
    }
    pending = { name: name, token: 'demo' + randomHex(28) };
    var remember = form.remember ? form.remember.checked : true;
    var automatic = form.automatic ? form.automatic.checked : false;
    setStatus(T('Giriş yapılıyor…', 'Logging in…'), false);
    // In the box the answer comes back through korvathLoginAnswer; an alternate account's login
    // (page=account, in the box's add-account dialog) is the box's to carry on, without an
    // answer. A plain browser goes straight to the main page.
    var alternate = query.get('page') === 'account';
    var record = loginRecord(name, password, remember, automatic, pending.token,
                             alternate ? '' : 'korvathLoginAnswer');
    if (!boxCall('WINIE_LoginOK', record))
      location.href = mainPage(pending.name, pending.token);
  }

  function initLogin() {
    var register = query.get('view') === 'register';
    document.body.classList.toggle('registering', register);
    ['login-form', 'register-form'].forEach(function (id) {
      var form = byId(id);
      if (form)
        form.addEventListener('submit', onLogin);
    });
    Array.prototype.forEach.call(document.querySelectorAll('.to-register'), function (link) {
      link.href = loginPage('register');
    });
    Array.prototype.forEach.call(document.querySelectorAll('.to-login'), function (link) {
      link.href = loginPage('login');
    });
  }

  // The player's main page: game cards open games, the panel opens the server list.
  function openWebGame(game, server) {
    var record = JSON.stringify({
      service_area: toBase64(game.name + ' - ' + server.name),
      url: toBase64(gamePage(game, server)),
      gameid: toBase64(game.id),
      language: toBase64(language()),
      server_sid: server.sid,
      name: toBase64(game.name)
    });
    if (boxCall('WINIE_MainUserOpenGame', record))
      toast(T(game.name + ' yeni sekmede açılıyor…', 'Opening ' + game.name + ' in a new tab…'));
    else
      location.href = gamePage(game, server);
  }
  function startClient(game, server) {
    var record = JSON.stringify({ token: toBase64(token()), sid: toBase64(server.sid),
                                  uid: toBase64(playerId(playerName())) });
    if (boxCall('WINIE_StartExeGame', record))
      toast(T(game.name + ' istemcisi güncelleniyor ve başlıyor…',
              'Updating and starting the ' + game.name + ' client…'));
    else
      toast(T('İstemci sürümü yalnızca oyun kutusunda başlar.',
              'The client edition starts only in the game box.'));
  }
  function openServerList(game) {
    // The box opens the list over this page; the game it names is the one the list serves.
    boxCall('WINIE_SetGameMsg', JSON.stringify({ server_sid: servers[0].sid,
                                                 gameid: toBase64(game.id),
                                                 language: toBase64(language()) }));
    if (boxCall('WINIE_StartServerList'))
      toast(T('Sunucu listesi açılıyor…', 'Opening the server list…'));
    else
      location.href = pageAddress('serverlist.php', [['token', token()], ['lg', language()],
                                                     ['gameid', game.id], ['name', playerName()]]
                                                        .concat(boxTail()));
  }
  function onPlay(event) {
    var button = event.currentTarget;
    var game = gameOf(button.getAttribute('data-game'));
    if (!document.body.classList.contains('signed-in')) {
      toast(T(game.name + ' için önce giriş yapın.', 'Log in first to play ' + game.name + '.'));
      var user = byId('username');
      if (user)
        user.focus();
      return;
    }
    if (button.hasAttribute('data-servers'))
      openServerList(game);
    else if (game.kind === 'exe')
      startClient(game, servers[0]);
    else
      openWebGame(game, servers[0]);
  }

  function initMain() {
    var name = playerName();
    if (name && token() && byId('player')) {
      document.body.classList.add('signed-in');
      byId('player-name').textContent = name;
      byId('player-id').textContent = T('Oyuncu no: ', 'Player id: ') + playerId(name);
    }
    var logout = byId('logout');
    if (logout)
      logout.href = loginPage();
    onClick('.alternates', function (event) {
      event.preventDefault();
      location.href = pageAddress('accounts.php', [['gameid', gameId()], ['lg', language()],
                                                   ['page', 'account']].concat(boxTail()));
    });
    initLogin();
  }

  // The server list: choosing a server opens the game on it.
  function initServerList() {
    var game = gameOf(query.get('gameid'));
    byId('list-game').textContent = game.name;
    var list = byId('servers');
    servers.forEach(function (server) {
      var row = element('button', 'server ' + server.state);
      row.type = 'button';
      row.appendChild(element('b', '', server.name));
      row.appendChild(element('span', 'state', {
        open: T('Açık', 'Open'), new: T('Yeni', 'New'), busy: T('Dolu', 'Full')
      }[server.state]));
      var bar = element('span', 'load');
      bar.appendChild(element('i')).style.width = server.load + '%';
      row.appendChild(bar);
      row.addEventListener('click', function () {
        var address = gamePage(game, server);
        if (!boxCall('WINIE_LoginQufu', address, JSON.stringify({ server_sid: server.sid })))
          location.href = address;
      });
      list.appendChild(row);
    });
    onClick('#close', function () { boxCall('WINIE_DialogClose'); });
  }

  // Accounts: page=account is the alternate-account manager, any other page the account picker.
  function accountRow(account, buttons) {
    var row = element('li', 'account');
    row.appendChild(element('span', 'avatar small'));
    var who = element('div', 'who');
    who.appendChild(element('b', '', fromBase64(account.username)));
    var note = fromBase64(account.discription_) || fromBase64(account.service_area);
    who.appendChild(element('small', '', note || T('Açıklama yok', 'No description')));
    row.appendChild(who);
    buttons.forEach(function (b) {
      var button = element('button', 'button ' + (b.quiet ? 'quiet' : ''), b.text);
      button.type = 'button';
      button.addEventListener('click', function () { b.act(account); });
      row.appendChild(button);
    });
    return row;
  }
  function alternateRecord(account, callback) {
    return JSON.stringify({ username: account.username, pwd: account.pwd, type: account.type,
                            service_area: account.service_area || '',
                            discription_: account.discription_ || '', callback: callback });
  }
  function initAccounts() {
    var manager = query.get('page') === 'account';
    document.body.classList.toggle('manager', manager);
    var list = byId('accounts');
    function show(accounts, buttons) {
      list.textContent = '';
      if (!accounts.length)
        list.appendChild(element('li', 'empty', T('Kayıtlı hesap yok.', 'No accounts kept.')));
      accounts.forEach(function (account) { list.appendChild(accountRow(account, buttons)); });
    }
    // The alternates' logins: the box opens a tab for each of them.
    function logIn(accounts) {
      boxCall('WINIE_LoginCliekMultyButton', JSON.stringify({ count: toBase64(String(accounts.length)) }));
      accounts.forEach(function (a) {
        var name = fromBase64(a.username);
        boxCall('WINIE_LoginOK', loginRecord(name, fromBase64(a.pwd), true, false,
                                             'demo' + randomHex(28)));
      });
    }
    window.korvathAlternates = function (text) {
      // The first element is the main account; the rest are its alternates.
      var accounts = parseJson(text || '[]', []).slice(1);
      window.korvathAccounts = accounts;
      show(accounts, [
        { text: T('Giriş', 'Log in'), act: function (a) { logIn([a]); } },
        { text: T('Sil', 'Delete'), quiet: true, act: function (a) {
          boxCall('WINIE_XiaoDel', alternateRecord(a, 'korvathAlternateDeleted'));
        } }
      ]);
    };
    window.korvathAlternateDeleted = function (text) {
      var ok = fromBase64(parseJson(text || '{}', {}).code) === 'true';
      toast(ok ? T('Hesap silindi.', 'Account deleted.') : T('Hesap silinemedi.', 'Not deleted.'));
    };
    window.korvathMainAccounts = function (text) {
      show(parseJson(text || '[]', []), [
        { text: T('Giriş', 'Log in'), act: function (a) {
          var name = fromBase64(a.username);
          pending = { name: name, token: 'demo' + randomHex(28) };
          boxCall('WINIE_LoginOK', loginRecord(name, fromBase64(a.pwd), true, false,
                                               pending.token, 'korvathLoginAnswer'));
        } },
        { text: T('Sil', 'Delete'), quiet: true, act: function (a) {
          boxCall('WINIE_DelMainUser', JSON.stringify({ username: a.username,
                                                         callback: 'korvathMainDeleted' }));
        } }
      ]);
    };
    window.korvathMainDeleted = function (done) {
      toast(done ? T('Hesap silindi.', 'Account deleted.') : T('Hesap silinemedi.', 'Not deleted.'));
      boxCall('WINIE_InitUserData', JSON.stringify({ callback: 'korvathMainAccounts' }));
    };
    onClick('#add', function () { boxCall('WINIE_XiaoAdd'); });
    onClick('#all', function () { logIn(window.korvathAccounts || []); });
    onClick('#close', function () { boxCall('WINIE_DialogClose'); });
    var asked = manager
        ? boxCall('WINIE_XiaoInitData', JSON.stringify({ callback: 'korvathAlternates' }))
        : boxCall('WINIE_InitUserData', JSON.stringify({ callback: 'korvathMainAccounts' }));
    if (!asked)
      show([], []);
  }

  // The alternate account's tab: it loads the game once the account has its token.
  function initSmallLoad() {
    if (!token())
      return;
    var game = gameOf(query.get('gameid'));
    setTimeout(function () { location.replace(gamePage(game, servers[0])); }, 900);
  }

  // The notice pop-up's page: the box hands it the notice; a click opens the notice's target.
  function initNotice() {
    window.korvathNotice = function (text) {
      var notice = parseJson(text || '{}', {});
      byId('notice-text').textContent = notice.txt || '';
      if (notice.picture) {
        var picture = element('img');
        picture.alt = '';
        picture.src = notice.picture;
        byId('notice-picture').appendChild(picture);
      }
      document.body.classList.toggle('clickable', notice.mouse === 'hand');
      document.body.classList.add('filled');
    };
    onClick('#notice', function () { boxCall('WINIE_PushMsg_Click'); });
    onClick('#notice-close', function (event) {
      event.stopPropagation();
      boxCall('WINIE_CLOSEDLG');
    });
    boxCall('WINIE_GetPushMessageSet', JSON.stringify({ callback: 'korvathNotice' }));
  }

  // The upgrade dialog's page: the change log, start, skip, cancel and the download's progress.
  function initUpgrade() {
    document.body.classList.toggle('can-skip', query.get('hasskip') !== '0');
    window.korvathChangeLog = function (text) {
      var log = parseJson(text || '{}', {});
      if (log.version)
        byId('new-version').textContent = log.version;
      var list = byId('changes');
      list.textContent = '';
      String(log.log || '').split(/\s*[;\n]\s*/).forEach(function (line) {
        if (line)
          list.appendChild(element('li', '', line));
      });
    };
    window.BeginUpdate = function () {
      document.body.classList.add('downloading');
    };
    window.UpdateProgreass = function (percent) {
      document.body.classList.add('downloading');
      var value = Math.max(0, Math.min(100, parseInt(percent, 10) || 0));
      byId('progress-bar').style.width = value + '%';
      byId('progress-text').textContent = value + '%';
    };
    onClick('#update-ok', function () { boxCall('UpdateOk'); });
    onClick('#update-cancel', function () { boxCall('UpdateCancel'); });
    onClick('#update-skip', function () { boxCall('WINIE_SkipThisVersion'); });
    boxCall('WINIE_GetUpdateChangeLog', JSON.stringify({ callback: 'korvathChangeLog' }));
  }

  function initAbout() {
    var version = query.get('version') || '';
    Array.prototype.forEach.call(document.querySelectorAll('.box-version'), function (node) {
      node.textContent = version || '-';
    });
    onClick('#close', function () { boxCall('WINIE_DialogClose'); });
  }

  function initSuggest() {
    var form = byId('suggest-form');
    form.addEventListener('submit', function (event) {
      event.preventDefault();
      if (!form.message.value.trim()) {
        setStatus(T('Lütfen önerinizi yazın.', 'Please write your suggestion.'), true);
        return;
      }
      fetch('/_record/suggestions', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ topic: form.topic.value, message: form.message.value,
                               lg: language() })
      }).then(function () {
        form.reset();
        setStatus(T('Teşekkürler! Önerin bize ulaştı.', 'Thank you! We got your suggestion.'));
      }, function () {
        setStatus(T('Gönderilemedi.', 'It could not be sent.'), true);
      });
    });
  }

  // Exposed for the game page's own script.
  window.korvathSite = { T: T, query: query, gameOf: gameOf, serverOf: serverOf, toast: toast,
                         boxCall: boxCall, playerName: playerName };

  // Tells the stand-in that the page has loaded and painted (scripts/run takes its screenshot
  // then, and the tests wait for it). It goes to the stand-in's record API, never to the box.
  function recordLoad() {
    fetch('/_record/site', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ event: 'load', page: location.pathname, lg: language(),
                             signedIn: document.body.classList.contains('signed-in'),
                             visible: document.visibilityState === 'visible' })
    }).catch(function () {});
  }
  // A hidden page paints no frames, so it reports its load at once.
  window.addEventListener('load', function () {
    if (document.visibilityState !== 'visible') {
      recordLoad();
      return;
    }
    requestAnimationFrame(function () { requestAnimationFrame(recordLoad); });
  });

  document.addEventListener('DOMContentLoaded', function () {
    applyLanguage();
    var lang = byId('lang');
    if (lang)
      lang.textContent = language().toUpperCase();
    var home = byId('home-link');
    if (home)
      home.href = token() ? mainPage(playerName(), token()) : loginPage();
    onClick('.play', onPlay);
    var init = {
      login: initLogin, main: initMain, serverlist: initServerList, accounts: initAccounts,
      small_load: initSmallLoad, notice: initNotice, upgrade: initUpgrade, about: initAbout,
      suggest: initSuggest
    }[document.body.getAttribute('data-page')];
    if (init)
      init();
  });
})();
